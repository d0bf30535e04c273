// SPDX-License-Identifier: MIT
// The speeds a TOLVANEX serial line can be set to, and their terminal
// constants: the one table that the bridge (serial_port_speed) and the
// command-line remote (--speed) both read. Header only, so that using it links
// nothing: the bridge takes no host code with it, and the remote nothing of
// the bridge.
#pragma once

#include <termios.h>

#include <algorithm>
#include <array>
#include <optional>

namespace serial_line {

struct LineSpeed {
    int bits_per_second;
    speed_t constant;
};

inline constexpr std::array<LineSpeed, 9> kLineSpeeds{{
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

// The terminal constant of `bits_per_second`; none for a speed not in the table.
constexpr std::optional<speed_t> speed_constant(int bits_per_second) {
    const auto* const row = std::find_if(
        kLineSpeeds.begin(), kLineSpeeds.end(),
        [&](const LineSpeed& speed) { return speed.bits_per_second == bits_per_second; });
    if (row == kLineSpeeds.end()) return std::nullopt;
    return row->constant;
}

}  // namespace serial_line
