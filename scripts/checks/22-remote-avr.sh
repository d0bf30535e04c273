# SPDX-License-Identifier: MIT
# The remote device's reply decoder on a small microcontroller: compiled (not
# run) for an 8-bit AVR, the ATmega328P, as firmware would build it, with a
# sample main that feeds it; reports its code and RAM size.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_packages gcc-avr avr-libc binutils-avr
build="$ROOT/build/avr"
mkdir -p "$build"
flags=(-mmcu=atmega328p -std=c99 -Os -Wall -Wextra -Wpedantic -Wconversion -Werror)
# The decoder alone: text is code, data + bss its static RAM (none: the
# context and the reply buffer belong to the caller); the stack each call
# takes comes from -fstack-usage (the sum of all its frames is a bound).
avr-gcc "${flags[@]}" -fstack-usage -c "$ROOT/remote/reply_decoder.c" -o "$build/reply_decoder.o"
printf '#include "reply_decoder.h"\nstruct reply_decoder context = {0};\n' >"$build/context.c"
avr-gcc "${flags[@]}" -I "$ROOT/remote" -c "$build/context.c" -o "$build/context.o"
avr-size "$build/reply_decoder.o"
sizes() { avr-size "$1" | tail -n 1; }
read -r code data bss _ < <(sizes "$build/reply_decoder.o")
read -r _ _ context _ < <(sizes "$build/context.o")
stack=$(awk '{ total += $2 } END { print total }' "$build/reply_decoder.su")
echo "reply decoder on the ATmega328P: $code bytes of code, $((data + bss)) bytes of static RAM," \
    "a $context-byte context, at most $stack bytes of stack (all its frames together)"

# The session helper on top of it, measured the same way: its own code and
# RAM, beside the decoder's (its state holds a decoder).
avr-gcc "${flags[@]}" -I "$ROOT/remote" -I "$ROOT/serial_line" -fstack-usage \
    -c "$ROOT/remote/command_session.c" -o "$build/command_session.o"
printf '#include "command_session.h"\nstruct command_session context = {{0}, 0, 0, 0, 0, 0, 0};\n' >"$build/session_context.c"
avr-gcc "${flags[@]}" -I "$ROOT/remote" -c "$build/session_context.c" -o "$build/session_context.o"
avr-size "$build/command_session.o"
read -r code data bss _ < <(sizes "$build/command_session.o")
read -r _ _ context _ < <(sizes "$build/session_context.o")
stack=$(awk '{ total += $2 } END { print total }' "$build/command_session.su")
echo "session helper on the ATmega328P: $code bytes of code (the bridge's three texts" \
    "among them, in flash), $((data + bss)) bytes of static RAM, a $context-byte context" \
    "(its decoder's included), at most $stack bytes of stack of its own (all its frames" \
    "together; the decoder's and the callbacks' come on top)"

# It links into a program that uses it, with nothing the firmware lacks.
cat >"$build/main.c" <<'MAIN'
#include <avr/io.h>
#include "reply_decoder.h"

static char reply[64];

int main(void) {
    struct reply_decoder decoder;
    reply_decoder_init(&decoder, 1, reply, sizeof reply);
    for (;;) {
        while (!(UCSR0A & (1 << RXC0))) {
        }
        if (reply_decoder_feed(&decoder, UDR0) == REPLY_TEXT) PORTB = (uint8_t)reply[0];
    }
}
MAIN
avr-gcc "${flags[@]}" -I "$ROOT/remote" "$build/main.c" "$ROOT/remote/reply_decoder.c" \
    -o "$build/sample.elf"
avr-size "$build/sample.elf"
echo "AVR build ok"
