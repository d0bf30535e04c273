/* SPDX-License-Identifier: MIT */
/* The smallest program to compare the bridge's start-up and memory with: it
 * says one line, so that its start can be timed like the bridge's banner, and
 * then only sleeps. */
#include <unistd.h>

int main(void) {
    static const char line[] = "ready\r\n";
    write(1, line, sizeof line - 1);
    for (;;) pause();
}
