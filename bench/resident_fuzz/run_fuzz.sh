#!/usr/bin/env bash
# Builds the resident pack reader's fuzz target with clang 14 (scripts/fuzz_build.sh) and runs it for
# a bounded time over a corpus seeded by resident_pack_seeds.
#   bench/resident_fuzz/run_fuzz.sh [seconds, default 60; 0 builds only]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
build=$("$root/scripts/fuzz_build.sh" resident_pack_fuzz resident_pack_seeds | tail -n 1)
[[ $seconds == 0 ]] && exit 0  # 0 seconds: build only

seeds="$build/resident-pack-fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/bench/resident_fuzz/resident_pack_seeds" "$seeds"

corpus="$build/resident-pack-fuzz-corpus"
mkdir -p "$corpus"
echo "fuzz: resident_pack_fuzz for ${seconds}s" >&2
status=0
"$build/bench/resident_fuzz/resident_pack_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -close_fd_mask=3 -artifact_prefix="$build/fuzz-resident_pack_fuzz-" "$corpus" "$seeds" || status=1
exit $status
