#include "serial.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>

#include "output.h"

namespace {

struct LineSpeed {
    int bits_per_second;
    speed_t constant;
};

constexpr std::array<LineSpeed, 9> kLineSpeeds{{
    {300, B300},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
}};

std::optional<speed_t> speed_constant(int bits_per_second) {
    const auto* const row = std::find_if(
        kLineSpeeds.begin(), kLineSpeeds.end(),
        [&](const LineSpeed& speed) { return speed.bits_per_second == bits_per_second; });
    if (row == kLineSpeeds.end()) return std::nullopt;
    return row->constant;
}

}  // namespace

void serial_setup(int speed) {
    using bridge::write_all;
    using bridge::write_formatted;
    const std::optional<speed_t> constant = speed_constant(speed);
    if (!constant) {
        write_formatted(STDOUT_FILENO, "Invalid serial port speed: %i\n", speed);
        return;
    }
    termios attributes{};
    if (tcgetattr(STDIN_FILENO, &attributes) != 0) write_all(STDERR_FILENO, "tcgetattr error\n");
    if (!isatty(STDIN_FILENO)) {
        write_formatted(STDERR_FILENO, "%d is not a tty\n", STDIN_FILENO);
        return;
    }
    attributes.c_lflag &= ~tcflag_t{ECHO};
    attributes.c_iflag |= ICRNL;
    cfsetispeed(&attributes, *constant);
    cfsetospeed(&attributes, *constant);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &attributes) != 0) {
        write_all(STDERR_FILENO, "tcsetattr error\n");
    }
}
