#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ./scripts/test run from a terminal, as a user runs it (a pseudo-terminal as
# its input, from script): a stage that reads its input in a process group of
# its own (as under timeout, which would stop it at the terminal until its
# limit), one that tries the controlling terminal, one that changes the
# terminal by its path, one that holds a pseudo-terminal whose other end goes. Every stage passes, nothing waits on the terminal, its
# settings are as they were afterwards, and every line the run printed ends
# in CR LF (a terminal left raw prints bare LFs).
set -euo pipefail
ROOT=${1:?the source folder}
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the test command needs root, and this test runs it"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stages="$work/stages"
mkdir "$stages"
cat >"$stages/10-reads-its-input.sh" <<'EOF'
timeout 20 cat >/dev/null
EOF
cat >"$stages/20-tries-the-terminal.sh" <<'EOF'
if (exec 3<>/dev/tty) 2>/dev/null; then echo "opened /dev/tty"; exit 1; fi
for fd in 0 1 2; do [ ! -t "$fd" ] || { echo "descriptor $fd is a terminal"; exit 1; }; done
EOF
# Alone while it runs: a line the runner prints while a stage holds the
# terminal raw ends in a bare LF, which only the restore after that stage mends.
cat >"$stages/30-changes-the-terminal.sh" <<'EOF'
# needs: 10-reads-its-input 20-tries-the-terminal
stty -F "$TERMINAL" raw -echo -onlcr
EOF
# As a stage holding a guest's line does: a pseudo-terminal opened in the
# stage's own shell, its other end closed. It must not become the stage's
# controlling terminal, whose hang-up would end the stage.
cat >"$stages/40-holds-a-pseudo-terminal.sh" <<'EOF'
# needs: 30-changes-the-terminal
line=$(mktemp -u)
socat pty,link="$line.a",rawer pty,link="$line.b",rawer &
pair=$!
for _ in $(seq 100); do [ -e "$line.b" ] && break; sleep 0.05; done
exec 3<>"$line.b"
kill "$pair"
wait "$pair" || true
echo "the line's other end closed; the stage goes on"
EOF
cat >"$work/session.sh" <<EOF
stty -g >"$work/before"
TERMINAL=\$(tty) TOLVANEX_TEST_STAGES="$stages" TOLVANEX_TEST_LOGS="$work/logs" \\
    "$ROOT/scripts/test" 10-reads-its-input 20-tries-the-terminal 30-changes-the-terminal \\
    40-holds-a-pseudo-terminal
echo "status \$?"
stty -g >"$work/after"
EOF

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
status=0
timeout 120 script -qec "bash $work/session.sh" /dev/null </dev/null >"$work/transcript" 2>&1 || status=$?
cat "$work/transcript"
[ "$status" -eq 0 ] || fail "script or the session ended with status $status"
grep -q '^status 0' "$work/transcript" || fail "the test command did not pass"
grep -q '^4 passed, 0 failed' "$work/transcript" || fail "not every stage passed"
[ -s "$work/before" ] && [ -s "$work/after" ] || fail "the terminal's settings were not read"
[ "$(cat "$work/before")" = "$(cat "$work/after")" ] ||
    fail "the terminal's settings changed: $(cat "$work/before") became $(cat "$work/after")"
if grep -q $'[^\r]$' "$work/transcript"; then fail "lines ending in a bare LF"; fi
for log in "$work"/logs/*.log; do
    [ -s "$log" ] || continue
    echo "--- $(basename "$log")"
    cat "$log"
done
[ "$failures" -eq 0 ]
