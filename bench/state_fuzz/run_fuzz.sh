#!/usr/bin/env bash
# Builds the replay file fuzz target with clang 14 (scripts/fuzz_build.sh) and runs it for a bounded
# time over a corpus seeded by replay_fuzz_seeds. CI runs it for 20 seconds.
#   bench/state_fuzz/run_fuzz.sh [seconds, default 60]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
build=$("$root/scripts/fuzz_build.sh" replay_file_fuzz replay_fuzz_seeds | tail -n 1)
# The target's scratch files go below the build folder, away from anyone else's.
export TMPDIR="$build/fuzz-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

seeds="$build/replay-fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
ASAN_OPTIONS=detect_leaks=0 "$build/bench/state_fuzz/replay_fuzz_seeds" "$seeds"

corpus="$build/replay-fuzz-corpus"
mkdir -p "$corpus"
echo "fuzz: replay_file_fuzz for ${seconds}s" >&2
status=0
"$build/bench/state_fuzz/replay_file_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=1048576 -close_fd_mask=3 -artifact_prefix="$build/fuzz-replay_file_fuzz-" "$corpus" "$seeds" || status=1
rm -rf "$TMPDIR"
exit $status
