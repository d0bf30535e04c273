# Build for this machine and run the whole test suite.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

# The serving-path tests count the program's system calls with strace.
need_packages strace
configure_and_build "$ROOT/build/host"
ctest --test-dir "$ROOT/build/host" -j "$JOBS" --output-on-failure
