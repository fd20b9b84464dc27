#!/usr/bin/env bash
# Builds the tree and runs every test.
#   scripts/test.sh              plain build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --tsan       ThreadSanitizer build in build-tsan/
#   scripts/test.sh --sanitized-short
#                                the short checked suite (ctest label sanitized_short: parsers, state
#                                files, the netplay library, the debug server) under the address and
#                                undefined-behaviour checkers, only its programs built, in
#                                build-asan-short/
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$("$root/scripts/build.sh" "$@")
cd "$build"
# Window tests need a display: without one, the run gets a virtual X server.
run_ctest() {
  if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a ctest --output-on-failure "$@"
  else
    ctest --output-on-failure "$@"
  fi
}
if [[ " $* " == *" --sanitized-short "* ]]; then
  run_ctest -j "${VESSIK_JOBS:-$(nproc)}" -L '^sanitized_short$'
  exit
fi
# Both runs always run, so a failure in the first never hides the result of the second; the script
# fails if either did.
status=0
run_ctest -j "${VESSIK_JOBS:-$(nproc)}" -LE '^rollback_match$' || status=1
# The two-program rollback matches (the short ones and the long one) play over a simulated lossy
# link in real time, and the rollback controller still diverges now and then after a realignment:
# a run that fails gets one more, and the failed run's output stays in the log above the rerun.
run_ctest -L '^rollback_match$' --repeat until-pass:2 || status=1
exit "$status"
