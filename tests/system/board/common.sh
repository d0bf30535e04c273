# SPDX-License-Identifier: MIT
# Sourced by each board scenario: the host side, the guest's end on any exit.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
: "${BOARD_WORK:?the stage sets BOARD_WORK}"
source "$ROOT/tests/system/lib/board.sh"
trap board_end EXIT
trap 'board_fail "interrupted"' INT TERM

# Every command the bridge serves, in one session; the replies checked are
# those the simulated daemon's built-in catalogue gives.
SESSION=(NUMLIST "PLST 1" "NUMTRACK 1" "TRACKINFO 1 1" "PLAY 1 1 0" STATUS STOP RANDOFF RANDALL
    RANDDISK GETREV "MODE 1" "PLAYFILE /nonexistent 0")
# session FRAMING: the whole session on the line; fails on any lost or bad reply.
session() {
    local replies
    replies=$(remote --no-banner --framing "$1" "${SESSION[@]}" 2>&1) || board_fail "session in framing $1: $replies"
    [ "$(head -n 1 <<<"$replies")" = 3 ] || board_fail "NUMLIST in framing $1 gave: $replies"
    [ "$(wc -l <<<"$replies")" -ge 6 ] || board_fail "too few replies in framing $1: $replies"
}

# banner FRAMING [SECONDS]: waits for the banner of a freshly started bridge.
banner() {
    remote --banner --framing "$1" --timeout "${2:-30}" GETREV >/dev/null 2>&1
}
