// SPDX-License-Identifier: MIT
#include "bridge_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "decimal.h"
#include "output.h"
#include "settings.h"

namespace bridge {
namespace {

// Why a settings file that is there cannot be read; null when it is absent
// (or readable after all).
const char* unreadable_reason(const char* settings_file) {
    const int fd = open(settings_file, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? nullptr : std::strerror(errno);
    struct stat status {};
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    if (regular) return nullptr;
    return std::strerror(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
}

// Said once a run: the fallback then holds for both settings.
void report_unreadable(const char* settings_file) {
    static bool reported = false;
    if (reported) return;
    const char* const reason = unreadable_reason(settings_file);
    if (reason == nullptr) return;
    reported = true;
    write_formatted(STDERR_FILENO,
                    "tolvanex: %s exists but cannot be read (%s): framing 0, the line's speed "
                    "left as it is\n",
                    settings_file, reason);
}

bool number_setting(const char* settings_file, const char* key, int32_t& number) {
    std::array<char, 512> value{};  // room for a whole settings line
    const int found = settings_get(settings_file, nullptr, key, value.data(), value.size());
    if (found == -1) report_unreadable(settings_file);
    if (found != 0) return false;
    number = decimal_at(value.data());
    return true;
}

}  // namespace

bool speed_setting(const char* settings_file, int32_t& speed) {
    return number_setting(settings_file, "serial_port_speed", speed);
}

int framing_setting(const char* settings_file) {
    int32_t framing = 0;
    return number_setting(settings_file, "serial_protocol_version", framing) ? framing : 0;
}

}  // namespace bridge
