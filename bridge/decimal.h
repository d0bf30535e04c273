// Decimal conversion of the texts the bridge reads: settings values and
// command arguments.
#pragma once

namespace bridge {

// Skips leading white space, takes an optional sign and the decimal digits up to
// the first other character; no digits give 0. Values beyond int saturate.
int decimal_value(const char* text);

}  // namespace bridge
