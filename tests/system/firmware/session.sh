#!/bin/bash
# SPDX-License-Identifier: MIT
# The firmware on a clean line, framing $1: every reply of its session comes
# out as the simulated daemon holds it.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
framing=$1
dir=$(mktemp -d)
trap 'stop_daemon; rm -rf "$dir"' EXIT
start_daemon "$dir" "$framing"
run_firmware "$dir" "$framing" 0 1 "session-$framing.elf"
expected_report "$ROUNDS" >"$dir/expected"
if ! diff -u "$dir/expected" "$dir/report"; then
    echo "FAIL firmware session, framing $framing: the report differs from the catalogue"
    exit 1
fi
echo "ok firmware session, framing $framing: $(($(wc -l <"$dir/report") - 1)) replies decoded as the daemon holds them"
