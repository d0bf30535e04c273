#pragma once

#include <sys/types.h>

namespace posix {

// The peak resident memory of a running process in KiB (VmHWM), or -1.
long peak_resident_kib(pid_t pid);

}  // namespace posix
