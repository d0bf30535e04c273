#include "decimal.h"

#include <climits>
#include <cstdlib>

namespace bridge {

int decimal_value(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace bridge
