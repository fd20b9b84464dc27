#!/usr/bin/env bash
# Configures and builds the tree. Used by run.sh and test.sh.
#   scripts/build.sh [--sanitize] [--tsan] [--sanitized-short]
#   --sanitized-short builds only the programs of the short checked suite (label sanitized_short),
#   with the address and undefined-behaviour checkers, in build-asan-short/.
# VESSIK_JOBS sets the number of parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/compiler_cache.sh"
build="$root/build"
extra=()
targets=()
for arg in "$@"; do
  case "$arg" in
    # Benchmarks measure nothing under the checkers and no test runs them: left out.
    --sanitize) build="$root/build-asan"; extra+=(-DVESSIK_SANITIZE=ON -DVESSIK_BUILD_BENCH=OFF) ;;
    --tsan) build="$root/build-tsan"; extra+=(-DVESSIK_TSAN=ON -DVESSIK_BUILD_BENCH=OFF) ;;
    --sanitized-short)
      build="$root/build-asan-short"; extra+=(-DVESSIK_SANITIZE=ON -DVESSIK_BUILD_BENCH=OFF)
      targets=(--target sanitized_short) ;;
    *) echo "build: unknown option $arg" >&2; exit 2 ;;
  esac
done
# Progress goes to standard error; the last line on standard output is the build folder.
"$root/scripts/setup.sh" >&2
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja "${extra[@]}" >&2
fi
cmake --build "$build" -j "${VESSIK_JOBS:-$(nproc)}" "${targets[@]}" >&2
echo "$build"
