# SPDX-License-Identifier: MIT
# Every libFuzzer target in fuzz/ for a bounded time (TOLVANEX_FUZZ_SECONDS,
# default 60), all at once, each from its seeds in fuzz/corpus/<target>/. The
# targets check their invariants and run under ASan and UBSan; any finding
# fails the stage, and the input that caused it is kept under build/fuzz/work/.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_packages clang libclang-rt-14-dev
seconds=${TOLVANEX_FUZZ_SECONDS:-60}
build="$ROOT/build/fuzz"
workflow fuzz

targets=()
for source in "$ROOT"/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done

run_target() {
    local target=$1 work="$build/work/$1"
    mkdir -p "$work/found"
    local options=(-max_total_time="$seconds" -max_len=5000 -timeout=10 -rss_limit_mb=2048
        -print_final_stats=1 -artifact_prefix="$work/")
    [ -f "$ROOT/fuzz/$target.dict" ] && options+=(-dict="$ROOT/fuzz/$target.dict")
    # New inputs go to found/; the seeds in the source tree are only read.
    (cd "$work" && "$build/fuzz/fuzz_$target" "${options[@]}" found "$ROOT/fuzz/corpus/$target") \
        >"$work/log" 2>&1
}

say "fuzzing ${targets[*]} for ${seconds}s each"
pids=()
for target in "${targets[@]}"; do
    run_target "$target" &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    if wait "${pids[$i]}"; then
        echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/work/$target/log" | grep -o '[0-9]*$') runs, no finding"
    else
        echo "$target: FINDING (log and input in $build/work/$target/)"
        tail -n 40 "$build/work/$target/log"
        failed=1
    fi
done
exit "$failed"
