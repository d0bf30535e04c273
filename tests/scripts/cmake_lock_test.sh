#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The scripts' cmake (scripts/lib.sh) against a stand-in cmake on PATH: each
# configure, build and install holds the lock of the folder it writes, taken
# from -B, --build, --install or the preset's name; a build takes JOBS jobs
# unless given some, ahead of any "--"; anything else runs as it is, unlocked.
set -euo pipefail
ROOT=${1:?the source folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The stand-in prints its arguments and whether the lock named in LOCK is held.
cat >"$work/bin/cmake" <<'EOF'
#!/bin/sh
held=free
[ -z "$LOCK" ] || flock -n "$LOCK" true || held=held
echo "$held: $*"
EOF
chmod +x "$work/bin/cmake"

# Locks of its own, never those of the build folders in use.
export TOLVANEX_LOCKS="$work/locks"
locks=$TOLVANEX_LOCKS
lock_of() { echo "$locks/$(realpath -m "$1" | tr / _).lock"; }
# Each case: the arguments, the folder whose lock must be held ("" for none),
# what the stand-in must be given.
cases=(
    "--preset host|$ROOT/build/host|--preset host"
    "--build --preset arm|$ROOT/build/arm|--build --preset arm --parallel 3"
    "--build $work/b -j 2 --target x|$work/b|--build $work/b -j 2 --target x"
    "--build --preset host --target t -- -k|$ROOT/build/host|--build --preset host --target t --parallel 3 -- -k"
    "-S $work/src -B $work/other|$work/other|-S $work/src -B $work/other"
    "--preset run -B$work/run|$work/run|--preset run -B$work/run"
    "--install $work/b --prefix /usr|$work/b|--install $work/b --prefix /usr"
    "-E echo hi||-E echo hi"
)
failures=0
for row in "${cases[@]}"; do
    IFS='|' read -r arguments folder expected <<<"$row"
    lock=""
    [ -z "$folder" ] || lock=$(lock_of "$folder")
    # shellcheck disable=SC2086 # the arguments are words
    got=$(PATH="$work/bin:$PATH" LOCK="$lock" TOLVANEX_JOBS=3 \
        bash -c 'source "$1/scripts/lib.sh"; shift; cmake "$@"' - "$ROOT" $arguments)
    want="$([ -n "$folder" ] && echo held || echo free): $expected"
    if [ "$got" = "$want" ]; then
        echo "ok: cmake $arguments"
    else
        echo "FAILED: cmake $arguments: gave '$got', not '$want'"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ]
