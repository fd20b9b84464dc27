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

status=0
# run TARGET SEED_WRITER MAX_LEN
run() {
  local target=$1 writer=$2 max_len=$3
  local seeds="$build/$target-seeds" corpus="$build/$target-corpus"
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus"
  ASAN_OPTIONS=detect_leaks=0 "$build/bench/netplay_fuzz/$writer" "$seeds"
  echo "fuzz: $target for ${seconds}s" >&2
  "$build/bench/netplay_fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$max_len" -close_fd_mask=3 -artifact_prefix="$build/fuzz-$target-" "$corpus" "$seeds" || status=1
}
run protocol_fuzz protocol_fuzz_seeds 2048
run lobby_json_fuzz lobby_json_fuzz_seeds 17806
exit $status
