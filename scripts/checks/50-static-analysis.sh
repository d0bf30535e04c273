# SPDX-License-Identifier: MIT
# clang-tidy (checks in .clang-tidy) and cppcheck over the project's own code:
# the program, its libraries, the simulated daemon, the remote's side and the
# shared support library (os/). Test
# code is left out: GoogleTest's macros drown the signal, and the sanitizer and
# valgrind runs check it while it runs. Any finding fails the stage.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_packages clang-tidy cppcheck
cd "$ROOT"
build=build/analysis  # relative: cppcheck matches --file-filter against paths as given
workflow analysis >/dev/null

folders=()
for folder in bridge settings daemon_client simulator remote os; do
    [ -d "$folder" ] && folders+=("$folder")
done
mapfile -t sources < <(git ls-files "${folders[@]/%//*.cpp}")

say "clang-tidy: ${#sources[@]} files"
printf '%s\n' "${sources[@]}" |
    xargs -P "$JOBS" -n 1 clang-tidy -p "$build" --quiet 2>/dev/null

say "cppcheck"
# Switched off: missingIncludeSystem (cppcheck is not given the system headers;
# the compilers read them); useStlAlgorithm (a short loop with an early return
# reads as plainly as the algorithm it would become: taste, not a fault);
# shadowFunction (locals named after the domain words list and track beside
# accessors of those names; a call of the hidden function would not compile).
suppressed=(--suppress=missingIncludeSystem --suppress=useStlAlgorithm --suppress=shadowFunction)
filters=()
for folder in "${folders[@]}"; do filters+=("--file-filter=$folder/*"); done
cppcheck --project="$build/compile_commands.json" "${filters[@]}" \
    --enable=warning,style,performance,portability --std=c++20 --inline-suppr \
    "${suppressed[@]}" --error-exitcode=1 --quiet -j "$JOBS" \
    --template='{file}:{line}: {severity} [{id}] {message}'
echo "static analysis ok"
