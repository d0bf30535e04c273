// SPDX-License-Identifier: MIT
#include "exclusive_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output.h"

namespace bridge {

void claim_line(int fd) {
    if (!isatty(fd)) return;
    if (ioctl(fd, TIOCEXCL) != 0) {
        write_formatted(STDERR_FILENO, "tolvanex: the line stays shared: TIOCEXCL: %s\n",
                        std::strerror(errno));
    }
}

}  // namespace bridge
