#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ./scripts/test's scheduling, with small stages of its own: a stage waits for
# what its `# needs:` line names, the lines come in name order whatever order
# the stages end in, once a stage fails no other starts, a stage whose need
# failed does not run, and names that are no stage are refused.
set -euo pipefail
ROOT=${1:?the source folder}
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the test command needs root, and this test runs it"
    exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# wait_for TENTHS FILE: until FILE exists, for at most TENTHS tenths of a
# second; fails if it never does.
wait_for='for _ in $(seq "$1"); do [ -e "$2" ] && exit 0; sleep 0.1; done; exit 1'

# Each case, one a line: its name, the stages at a time, the arguments, the
# stages ("~" between them, each NAME := BODY, \n a line end in BODY), the
# exit status, and the lines its output must hold, in that order, "|" between.
cases=(
    "a need is waited for|2||10-first := sh -c '$wait_for' - 20 \"\$MARK/second-started\" && exit 1; touch \"\$MARK/first-done\"~20-second := # needs: 10-first\ntouch \"\$MARK/second-started\"; [ -e \"\$MARK/first-done\" ]|0|\[1/2\] 10-first passed|\[2/2\] 20-second passed|^2 passed, 0 failed"
    "lines in name order|2||10-slow := sh -c '$wait_for' - 300 \"\$MARK/fast-done\"~20-fast := touch \"\$MARK/fast-done\"|0|\[1/2\] 10-slow passed|\[2/2\] 20-fast passed|^2 passed, 0 failed"
    "no start after a failure|1||10-fails := echo the end of its log; exit 3~20-never := touch \"\$MARK/never-ran\"|1|^the end of its log|\[1/2\] 10-fails FAILED \(status 3\)|\[2/2\] 20-never not run|not run after 10-fails failed: 1|^0 passed, 1 failed"
    "a failed need|2||10-fails := exit 1~20-needs-it := # needs: 10-fails\ntouch \"\$MARK/never-ran\"|1|10-fails FAILED|20-needs-it not run|^0 passed, 1 failed"
    "chosen stages only|2|20-chosen|10-left := touch \"\$MARK/never-ran\"~20-chosen := true|0|\[1/1\] 20-chosen passed|^1 passed, 0 failed"
    "no such stage|2|30-none|10-any := true|2|no stage 30-none"
    "no such need|2||10-any := # needs: 05-nothing\ntrue|2|10-any needs 05-nothing, which is neither a stage nor a preparation"
)

for row in "${cases[@]}"; do
    IFS='|' read -r name parallel arguments stages status expected <<<"$row"
    case_dir="$work/$(tr ' ' '-' <<<"$name")"
    mkdir -p "$case_dir/stages" "$case_dir/marks"
    IFS='~' read -r -a stage_list <<<"$stages"
    for stage in "${stage_list[@]}"; do
        printf '%b\n' "${stage#* := }" >"$case_dir/stages/${stage%% := *}.sh"
    done
    got=0
    # shellcheck disable=SC2086 # the arguments are words
    MARK="$case_dir/marks" TOLVANEX_TEST_PARALLEL=$parallel TOLVANEX_TEST_STAGES="$case_dir/stages" \
        TOLVANEX_TEST_LOGS="$case_dir/logs" "$ROOT/scripts/test" $arguments \
        </dev/null >"$case_dir/out" 2>&1 || got=$?
    [ "$got" = "$status" ] || fail "$name: status $got, not $status"
    # The expected lines, in order: each found after the one before.
    rest=$(cat "$case_dir/out")
    IFS='|' read -r -a patterns <<<"$expected"
    for pattern in "${patterns[@]}"; do
        at=$(grep -n -m 1 -E -- "$pattern" <<<"$rest" | cut -d: -f1) || true
        [ -n "$at" ] || { fail "$name: no line /$pattern/ where expected"; break; }
        rest=$(tail -n +"$((at + 1))" <<<"$rest")
    done
    [ ! -e "$case_dir/marks/never-ran" ] || fail "$name: a stage ran that must not have"
    [ "$failures" -eq 0 ] || { cat "$case_dir/out"; break; }
    echo "ok: $name"
done
[ "$failures" -eq 0 ]
