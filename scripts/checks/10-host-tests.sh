# SPDX-License-Identifier: MIT
# Build for this machine and run the whole test suite.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

# The serving-path tests count the program's system calls with strace.
need_packages strace
workflow host
