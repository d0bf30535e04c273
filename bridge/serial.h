// SPDX-License-Identifier: MIT
/*
 * Serial line set-up.
 *
 * Standard input and output are the serial line. The line stays in canonical
 * (line by line) input mode; set-up only sets its speed, stops the echo of what
 * the peer sends, and has a CR from the peer delivered as a line end, so that
 * lines ended by CR alone are read as lines. Nothing here stops the program: a
 * failure is reported with a short text and start-up goes on.
 */
#pragma once

namespace bridge {

// Sets descriptor 0 to `speed` bits per second (one of the speeds of the table
// in serial_line/line_speeds.h), ECHO off, ICRNL on, all else unchanged. Reports
// "Invalid serial port speed: <speed>" on standard output for a speed outside
// the table (the line untouched), and "tcgetattr error", "0 is not a tty" and
// "tcsetattr error" on standard error.
void serial_setup(int speed);

}  // namespace bridge
