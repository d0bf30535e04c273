// SPDX-License-Identifier: MIT
#include "serial.h"

#include <termios.h>
#include <unistd.h>

#include <optional>

#include "output.h"
#include "serial_line/line_speeds.h"

namespace bridge {

void serial_setup(int speed) {
    const std::optional<speed_t> constant = serial_line::speed_constant(speed);
    if (!constant) {
        write_formatted(STDOUT_FILENO, "Invalid serial port speed: %i\n", speed);
        return;
    }
    termios attributes{};
    if (tcgetattr(STDIN_FILENO, &attributes) != 0) write_all(STDERR_FILENO, "tcgetattr error\n");
    // A descriptor that is no terminal has already failed tcgetattr, so both messages appear and
    // nothing is set.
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

}  // namespace bridge
