# Build for this machine and run the whole test suite.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

configure_and_build "$ROOT/build/host"
ctest --test-dir "$ROOT/build/host" -j "$JOBS" --output-on-failure
