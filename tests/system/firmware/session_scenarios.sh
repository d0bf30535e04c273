#!/bin/bash
# SPDX-License-Identifier: MIT
# The session rule on a microcontroller: FIRMWARE ($2: "session", the test
# firmware, or "SmallRemote", the Arduino example) against the bridge and
# zuzov-sim in framing $1, through one scenario after another, each with its
# own verdict line. In each, the firmware's report is checked command by
# command against what the bridge sent for that command when it read it
# alone: after each event at most the touched command's reply is lost or
# wrong, and every later reply answers its own command. The logs of a scenario
# that fails are kept under $FIRMWARE_BUILD/scenarios/.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
framing=$1 firmware=$2
case $firmware in
    session) elf=session-firmware-$framing.elf asks=30 console='' shift_by=10 ;;
    SmallRemote) elf=SmallRemote-$framing.elf asks=24 console=-c shift_by=4 ;;
    *) echo "unknown firmware $firmware"; exit 2 ;;
esac
# NAME EVENT_KIND HARNESS_OPTIONS: a scenario, the event the firmware must
# report at least once, and what the harness does. Command numbers count from
# 0; the session firmware asks NUMLIST, PLST 1, PLST 2, STOP, PLST 3, NUMTRACK
# 1, TRACKINFO 1 1, STATUS, GETREV, NUMTRACK 2 in turn, SmallRemote NUMLIST,
# PLST 1, STOP, STATUS; the bridge is away for longer than either gives a
# command (three sends of up to 250 ms and 500 ms).
scenarios=(
    "late-banner|banner|-b"
    "restart-with-queued-commands|banner|-e restart@1,restart@$((shift_by + 3)),restart@$((2 * shift_by))"
    "outage-longer-than-timeout|banner|-e outage@$((shift_by + 1)):4000"
    "damaged-command-and-unasked-reply|unasked reply|-e split@1,split@3,unasked@$((shift_by + 2)),split@$((2 * shift_by + 3))"
    "noise-both-ways|-|-n 10 -N 10 -s 7"
)
failed=0
for scenario in "${scenarios[@]}"; do
    IFS='|' read -r name event options <<<"$scenario"
    dir="$FIRMWARE_BUILD/scenarios/$firmware-$framing-$name"
    rm -rf "$dir"
    mkdir -p "$dir"
    start_daemon "$dir" "$framing"
    # shellcheck disable=SC2086 # the options are words
    if ! (cd "$dir" && timeout 300 "$FIRMWARE_BUILD/line_harness" $options $console -a "$asks" \
        -d touched.log -t transcript.log "$FIRMWARE_BUILD/$elf" "$framing" "$BRIDGE" \
        >raw-report 2>harness.log); then
        stop_daemon
        echo "FAIL firmware $firmware, framing $framing, $name: the harness failed" \
            "(logs in $dir): $(tail -n 3 "$dir/harness.log")"
        failed=1
        continue
    fi
    stop_daemon
    verdict=$(session_verdict "$dir" "$asks" "$event") || true
    case $verdict in
        FAIL*)
            echo "FAIL firmware $firmware, framing $framing, $name: ${verdict#FAIL } (logs in $dir)"
            failed=1
            ;;
        *)
            echo "ok firmware $firmware, framing $framing, $name: $verdict"
            rm -rf "$dir"
            ;;
    esac
done
exit "$failed"
