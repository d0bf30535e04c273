# The whole suite once more with AddressSanitizer and UndefinedBehaviorSanitizer
# in every target, the programs the tests start included; the first finding
# ends that program or test with a failure.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

configure_and_build "$ROOT/build/asan" -DTOLVANEX_SANITIZE=ON
# detect_leaks: the test programs end normally, so their leaks are reported too.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$ROOT/build/asan" -j "$JOBS" --output-on-failure
