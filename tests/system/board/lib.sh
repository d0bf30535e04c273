# SPDX-License-Identifier: MIT
# Sourced by each board scenario: the board and the toolkit, the guest's end
# on any exit, and the checks several scenarios share.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
: "${BOARD_WORK:?the stage sets BOARD_WORK (bash scripts/checks/70-system-board.sh SCENARIO runs one)}"
source "$ROOT/tests/system/board/machine.sh"
KIT_SCENARIO=${KIT_SCENARIO:-$(basename "$0" .sh)}
trap kit_end EXIT
trap 'kit_fail "interrupted"' INT TERM

# Every command the bridge serves, in one session; the replies checked are
# those the simulated daemon's built-in catalogue gives.
SESSION=(NUMLIST "PLST 1" "NUMTRACK 1" "TRACKINFO 1 1" "PLAY 1 1 0" STATUS STOP RANDOFF RANDALL
    RANDDISK GETREV "MODE 1" "PLAYFILE /nonexistent 0")
# session FRAMING: the whole session on the line; fails on any lost or bad reply.
session() {
    local replies
    replies=$(remote --no-banner --framing "$1" "${SESSION[@]}" 2>&1) || kit_fail "session in framing $1: $replies"
    [ "$(head -n 1 <<<"$replies")" = 3 ] || kit_fail "NUMLIST in framing $1 gave: $replies"
    [ "$(wc -l <<<"$replies")" -ge 6 ] || kit_fail "too few replies in framing $1: $replies"
}

# banner FRAMING [SECONDS]: waits for the banner of a freshly started bridge
# (30 s by default), through the error frames of one that cannot reach the
# daemon yet.
banner() { wait_for_banner "${2:-30}" --framing "$1" >/dev/null 2>&1; }

# served_after FRAMING SECONDS: waits until a new bridge's banner has come;
# prints how many seconds that took.
served_after() { wait_for_banner "$2" --framing "$1" 2>/dev/null; }

# The guest's console, as the board's rcS and init write it.
console_log() { tr -d '\r' <"$KIT_DIR/console.log"; }
