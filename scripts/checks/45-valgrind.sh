# The end-to-end tests of the bridge program once more, every program they
# start run under valgrind's memcheck. The bridge never ends by itself: the
# harness ends each program with SIGTERM, valgrind writes its report to
# build/valgrind/memcheck/<pid>.log on the way out, and the harness fails the
# test unless that report counts no error (a definite leak counts as one).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_packages valgrind
build="$ROOT/build/valgrind"
reports="$build/memcheck"
wrapper="valgrind;--error-exitcode=99;--leak-check=full;--errors-for-leak-kinds=definite"
wrapper+=";--track-fds=no;--log-file=$reports/%p.log"
configure_and_build "$build" "-DTOLVANEX_TEST_WRAPPER=$wrapper"
rm -rf "$reports"
mkdir -p "$reports"
programs='^(bridge_program_tests|bridge_fault_tests|simulator_bridge_tests)$'
ctest --test-dir "$build" -j "$JOBS" --output-on-failure -L "$programs"
