#!/usr/bin/env bash
# Builds the disc image and CD-ROM state section fuzz targets with clang (in build-fuzz-disc/) and runs each for a bounded
# time over a corpus seeded from the test disc writer. Not part of CI.
#   bench/disc_fuzz/run_fuzz.sh [seconds per target, default 60]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
build="$root/build-fuzz-disc"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

if [[ ! -f "$build/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVESSIK_BUILD_TESTS=ON -DVESSIK_BUILD_BENCH=ON -DVESSIK_BUILD_FUZZ=ON \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >&2
fi
cmake --build "$build" --target cue_sheet_fuzz chd_image_fuzz iso9660_fuzz cdrom_snapshot_fuzz \
  disc_fuzz_seeds -j "$(nproc)" >&2

seeds="$build/disc-fuzz-seeds"
rm -rf "$seeds"
ASAN_OPTIONS=detect_leaks=0 "$build/bench/disc_fuzz/disc_fuzz_seeds" "$seeds"

status=0
for target in cue_sheet_fuzz:cue chd_image_fuzz:chd iso9660_fuzz:iso cdrom_snapshot_fuzz:cdrom; do
  name=${target%%:*}
  kind=${target##*:}
  corpus="$build/disc-fuzz-corpus/$kind"
  mkdir -p "$corpus"
  echo "fuzz: $name for ${seconds}s" >&2
  "$build/bench/disc_fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=1048576 \
    -close_fd_mask=2 -artifact_prefix="$build/fuzz-$name-" "$corpus" "$seeds/$kind" || status=1
done
rm -rf "${TMPDIR:-/tmp}"/vessik-fuzz-disc-*
exit $status
