#!/bin/bash
# SPDX-License-Identifier: MIT
# Boot to a served line from the shipped inittab line: in both framings, with
# and without serial_port_speed; a session of every command; the port's state
# in the guest as contrib/serial-line.stty says (the speed as the settings say).
source "$(dirname "$0")/common.sh"

for variant in "0 absent-speed" "1 115200" "0 38400" "1 absent-speed"; do
    read -r framing speed <<<"$variant"
    arguments=(board.framing="$framing")
    [ "$speed" = absent-speed ] || arguments+=(board.speed="$speed")
    board_boot "served-$framing-$speed" "$(board_shipped_line)" "${arguments[@]}"
    banner "$framing" || board_fail "no banner in framing $framing"
    served_after=$((SECONDS - BOARD_STARTED))
    session "$framing"
    state=$(board_line_state)
    missing=$(board_missing_flags "$state")
    [ -z "$missing" ] || board_fail "the port lacks: $missing"
    expected_speed=$speed
    [ "$speed" = absent-speed ] && expected_speed=9600  # the port's own, left as it is
    grep -qx "speed=$expected_speed" <<<"$state" || board_fail "speed: $(grep speed <<<"$state")"
    ! grep -q '^tolvanex: trace' "$BOARD_WORK/$BOARD_SCENARIO.log" || board_fail "traced with the trace off"
    board_end
    echo "  framing $framing, speed $speed: served ${served_after}s after power-on, line as the flags file says"
done
echo "PASS served_line: both framings, with and without serial_port_speed, every command, stty -a as serial-line.stty"
