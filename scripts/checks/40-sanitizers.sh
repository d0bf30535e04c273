# SPDX-License-Identifier: MIT
# The whole suite once more with AddressSanitizer and UndefinedBehaviorSanitizer
# in every target, the programs the tests start included; the first finding
# ends that program or test with a failure.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"

# The asan test preset sets ASAN_OPTIONS (detect_leaks among them: the test
# programs end normally, so their leaks are reported too) and UBSAN_OPTIONS.
workflow asan
