# SPDX-License-Identifier: MIT
# The project's own C++ sources follow .clang-format.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

cd "$ROOT"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "formatting ok"
