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

. "$root/scripts/fuzz_lib.sh"
fuzz_start resident_pack_fuzz "$build/bench/resident_fuzz/resident_pack_fuzz" "$seconds" 65536 \
  "$build/resident-pack-fuzz-corpus" "$seeds"
status=0
fuzz_wait || status=1
exit $status
