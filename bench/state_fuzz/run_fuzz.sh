#!/usr/bin/env bash
# Builds the replay file and machine image fuzz targets with clang 14 (scripts/fuzz_build.sh) and runs
# each for a bounded time, over replays written by replay_fuzz_seeds and images of the running test
# program. CI runs them for 20 seconds each.
#   bench/state_fuzz/run_fuzz.sh [seconds, default 60; 0 builds only]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
build=$("$root/scripts/fuzz_build.sh" replay_file_fuzz replay_fuzz_seeds machine_image_fuzz | tail -n 1)
[[ $seconds == 0 ]] && exit 0  # 0 seconds: build only
# The target's scratch files go below the build folder, away from anyone else's.
export TMPDIR="$build/state-fuzz-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

seeds="$build/replay-fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
ASAN_OPTIONS=detect_leaks=0 "$build/bench/state_fuzz/replay_fuzz_seeds" "$seeds"

. "$root/scripts/fuzz_lib.sh"
fuzz_start replay_file_fuzz "$build/bench/state_fuzz/replay_file_fuzz" "$seconds" 1048576 "$build/replay-fuzz-corpus" \
  "$seeds"

image_seeds="$build/machine-image-fuzz-seeds"
rm -rf "$image_seeds"
mkdir -p "$image_seeds"
ASAN_OPTIONS=detect_leaks=0 MACHINE_IMAGE_FUZZ_SEEDS="$image_seeds" "$build/bench/state_fuzz/machine_image_fuzz" >/dev/null 2>&1
ASAN_OPTIONS=detect_leaks=0 fuzz_start machine_image_fuzz "$build/bench/state_fuzz/machine_image_fuzz" "$seconds" \
  4194304 "$build/machine-image-fuzz-corpus" "$image_seeds"
status=0
fuzz_wait || status=1
rm -rf "$TMPDIR"
exit $status
