#!/usr/bin/env bash
# Builds the tree and runs every test.
#   scripts/test.sh              plain build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --tsan       ThreadSanitizer build in build-tsan/
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$("$root/scripts/build.sh" "$@")
cd "$build"
# Window tests need a display: without one, the run gets a virtual X server.
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a ctest --output-on-failure -j "${VESSIK_JOBS:-$(nproc)}"
else
  ctest --output-on-failure -j "${VESSIK_JOBS:-$(nproc)}"
fi
