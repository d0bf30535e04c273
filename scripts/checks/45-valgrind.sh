# SPDX-License-Identifier: MIT
# The end-to-end tests of the bridge program once more, every program they
# start run under valgrind's memcheck. The bridge never ends by itself: the
# harness ends each program with SIGTERM, valgrind writes its report to
# build/valgrind/memcheck/<pid>.log on the way out, and the harness fails the
# test unless that report counts no error (a definite leak counts as one).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

need_packages valgrind
# The valgrind presets set the wrapper (TOLVANEX_TEST_WRAPPER) and choose the
# tests by their labels.
reports="$ROOT/build/valgrind/memcheck"
rm -rf "$reports"
mkdir -p "$reports"
workflow valgrind
