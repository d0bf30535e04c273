#include "bridge_settings.h"

#include <array>

#include "decimal.h"
#include "settings.h"

namespace bridge {
namespace {

bool number_setting(const char* settings_file, const char* key, int32_t& number) {
    std::array<char, 512> value{};  // room for a whole settings line
    if (settings_get(settings_file, nullptr, key, value.data(), value.size()) != 0) return false;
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
