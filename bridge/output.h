// SPDX-License-Identifier: MIT
// Unbuffered output: every byte the bridge sends to standard output or
// standard error goes out through here, straight to the descriptor, so bytes
// leave in the order the program produces them whatever part writes them.
#pragma once

#include <string_view>

namespace bridge {

// Writes all of `bytes`, retrying short and interrupted writes and waiting
// while a non-blocking descriptor is full; stops at any other error (write
// errors are ignored).
void write_all(int fd, std::string_view bytes);

// printf-style text of up to 255 characters, written with one write_all.
void write_formatted(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace bridge
