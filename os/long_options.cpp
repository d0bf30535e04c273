// SPDX-License-Identifier: MIT
#include "long_options.h"

namespace os {

std::string option_name(const option* table, int value) {
    for (const option* row = table; row->name; ++row) {
        if (row->val == value) return std::string("--") + row->name;
    }
    return std::string("-") + static_cast<char>(value);
}

std::string unknown_option(int argc, char* const* argv) {
    // A short option is named by optopt; a long one only by its word.
    if (optopt > 0 && optopt < 256) return std::string("-") + static_cast<char>(optopt);
    return optind > 0 && optind <= argc ? argv[optind - 1] : "?";
}

}  // namespace os
