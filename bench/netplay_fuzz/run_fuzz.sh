#!/usr/bin/env bash
# Builds the netplay fuzz targets with clang 14 (scripts/fuzz_build.sh): the datagram decoder and
# the lobby client's message dispatch, and runs each for a bounded time over a corpus seeded by its
# seed writer.
#   bench/netplay_fuzz/run_fuzz.sh [seconds per target, default 60; 0 builds only]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
build=$("$root/scripts/fuzz_build.sh" protocol_fuzz protocol_fuzz_seeds lobby_json_fuzz lobby_json_fuzz_seeds | tail -n 1)
[[ $seconds == 0 ]] && exit 0  # 0 seconds: build only

. "$root/scripts/fuzz_lib.sh"
# run TARGET SEED_WRITER MAX_LEN
run() {
  local target=$1 writer=$2 max_len=$3
  local seeds="$build/$target-seeds"
  rm -rf "$seeds"
  mkdir -p "$seeds"
  ASAN_OPTIONS=detect_leaks=0 "$build/bench/netplay_fuzz/$writer" "$seeds"
  fuzz_start "$target" "$build/bench/netplay_fuzz/$target" "$seconds" "$max_len" "$build/$target-corpus" "$seeds"
}
run protocol_fuzz protocol_fuzz_seeds 2048
run lobby_json_fuzz lobby_json_fuzz_seeds 17806
status=0
fuzz_wait || status=1
exit $status
