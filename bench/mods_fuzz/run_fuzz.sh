#!/usr/bin/env bash
# Builds the manifest fuzz target with clang 14 (scripts/fuzz_build.sh) and runs it for a bounded
# time over a corpus seeded by manifest_fuzz_seeds.
#   bench/mods_fuzz/run_fuzz.sh [seconds, default 60]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
build=$("$root/scripts/fuzz_build.sh" manifest_fuzz manifest_fuzz_seeds | tail -n 1)
# The target's scratch files go below the build folder, away from anyone else's.
export TMPDIR="$build/fuzz-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

seeds="$build/manifest-fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/bench/mods_fuzz/manifest_fuzz_seeds" "$seeds"

corpus="$build/manifest-fuzz-corpus"
mkdir -p "$corpus"
echo "fuzz: manifest_fuzz for ${seconds}s" >&2
status=0
"$build/bench/mods_fuzz/manifest_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -close_fd_mask=3 -artifact_prefix="$build/fuzz-manifest_fuzz-" "$corpus" "$seeds" || status=1
rm -rf "$TMPDIR"
exit $status
