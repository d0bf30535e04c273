// SPDX-License-Identifier: MIT
// The bridge's two settings, each looked up once by the start-up code in the
// settings file it names.
#pragma once

#include <cstdint>

namespace bridge {

// serial_port_speed (any section) into `speed`, by decimal conversion; false,
// and `speed` untouched, when the file cannot be read or lacks the key.
bool speed_setting(const char* settings_file, int32_t& speed);

// serial_protocol_version (any section), by decimal conversion: the reply
// framing. 0 when the file cannot be read or lacks the key.
int framing_setting(const char* settings_file);

}  // namespace bridge
