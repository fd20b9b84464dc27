#!/usr/bin/env bash
# Builds the netplay datagram decoder's fuzz target with clang 14 (scripts/fuzz_build.sh) and runs
# it for a bounded time over a corpus seeded by protocol_fuzz_seeds.
#   bench/netplay_fuzz/run_fuzz.sh [seconds, default 60]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
build=$("$root/scripts/fuzz_build.sh" protocol_fuzz protocol_fuzz_seeds | tail -n 1)

seeds="$build/protocol-fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
ASAN_OPTIONS=detect_leaks=0 "$build/bench/netplay_fuzz/protocol_fuzz_seeds" "$seeds"

corpus="$build/protocol-fuzz-corpus"
mkdir -p "$corpus"
echo "fuzz: protocol_fuzz for ${seconds}s" >&2
status=0
"$build/bench/netplay_fuzz/protocol_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=2048 -close_fd_mask=3 -artifact_prefix="$build/fuzz-protocol_fuzz-" "$corpus" "$seeds" || status=1
exit $status
