#!/bin/bash
# SPDX-License-Identifier: MIT
# Boot to a served line from the shipped inittab line: in both framings, with
# and without serial_port_speed; a session of every command; the port's state
# in the guest as contrib/serial-line.stty says (the speed as the settings say).
source "$(dirname "$0")/lib.sh"

for variant in "0 absent-speed" "1 115200" "0 38400" "1 absent-speed"; do
    read -r framing speed <<<"$variant"
    arguments=(board.framing="$framing")
    [ "$speed" = absent-speed ] || arguments+=(board.speed="$speed")
    board_boot "served-$framing-$speed" "$(board_shipped_line)" "${arguments[@]}"
    banner "$framing" || kit_fail "no banner in framing $framing"
    served_after=$((SECONDS - BOARD_STARTED))
    session "$framing"
    state=$(line_state ttyAMA0)
    missing=$(line_missing "$state")
    [ -z "$missing" ] || kit_fail "the port lacks: $missing"
    expected_speed=$speed
    [ "$speed" = absent-speed ] && expected_speed=9600  # the port's own, left as it is
    grep -qx "speed=$expected_speed" <<<"$state" || kit_fail "speed: $(grep speed <<<"$state")"
    ! grep -q '^tolvanex: trace' <(console_log) || kit_fail "traced with the trace off"
    board_end
    kit_note "framing $framing, speed $speed: served ${served_after}s after power-on, line as the flags file says"
done
kit_pass "both framings, with and without serial_port_speed, every command, stty -a as serial-line.stty"
