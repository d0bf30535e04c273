#!/bin/bash
# SPDX-License-Identifier: MIT
# The firmware behind a relay that adds, drops or changes bytes of the
# bridge's replies at a seeded rate, framing $1: every reply the noise did not
# touch comes out whole; the touched ones may be lost (or, in framing 0, which
# has no checksum, changed). In framing 1 the firmware never resets its
# decoder: the decoder alone finds each next reply. In framing 0 a lost line
# end joins two replies, so there the firmware resets it after a timeout.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
framing=$1 per_mille=15 seed=${2:-7}
dir=$(mktemp -d)
trap 'stop_daemon; rm -rf "$dir"' EXIT
start_daemon "$dir" "$framing"
firmware=session-$framing.elf
[ "$framing" = 1 ] && firmware=session-1-no-reset.elf
run_firmware "$dir" "$framing" "$per_mille" "$seed" "$firmware"
expected_report "$ROUNDS" >"$dir/expected"
# Line k of the report is reply k (0: the banner); the last, "end", is no reply.
verdict=$(awk -v damaged="$dir/damaged" '
    BEGIN { while ((getline k < damaged) > 0) touched[k] = 1 }
    FNR == NR { want[FNR - 1] = $0; wanted = FNR; next }
    { got[FNR - 1] = $0; lines = FNR }
    END {
        if (lines != wanted) { print "FAIL " lines " report lines for " wanted; exit }
        for (k = 0; k < wanted - 1; ++k) {
            if (k in touched) { ++hit; if (got[k] != want[k]) ++lost; continue }
            if (got[k] != want[k]) { print "FAIL reply " k " untouched but reported as \"" got[k] "\""; exit }
        }
        if (hit < 3) { print "FAIL the noise touched only " hit + 0 " replies"; exit }
        printf "%d of %d replies touched by the noise, %d of them lost or changed, every other reply whole\n", hit, wanted - 1, lost
    }' "$dir/expected" "$dir/report")
case $verdict in
    FAIL*) echo "FAIL firmware noisy line, framing $framing (seed $seed): ${verdict#FAIL }"; exit 1 ;;
esac
echo "ok firmware noisy line, framing $framing, $per_mille bytes in 1000 spoiled (seed $seed): $verdict"
