#!/usr/bin/env bash
# Builds the disc fuzz targets (disc images, disc identity, the boot-image lookup and the CD-ROM
# state section) with clang 14 (scripts/fuzz_build.sh) and runs each for a bounded time over a
# corpus seeded from the test disc writer. CI runs it for 20 seconds a target.
#   bench/disc_fuzz/run_fuzz.sh [seconds per target, default 60; 0 builds only]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
targets=(cue_sheet_fuzz:cue chd_image_fuzz:chd iso9660_fuzz:iso disc_identity_fuzz:disc boot_image_fuzz:disc
         cdrom_snapshot_fuzz:cdrom)
build=$("$root/scripts/fuzz_build.sh" "${targets[@]%%:*}" disc_fuzz_seeds | tail -n 1)
[[ $seconds == 0 ]] && exit 0  # 0 seconds: build only
# The targets' scratch files go below the build folder, away from anyone else's.
export TMPDIR="$build/disc-fuzz-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

seeds="$build/disc-fuzz-seeds"
rm -rf "$seeds"
ASAN_OPTIONS=detect_leaks=0 "$build/bench/disc_fuzz/disc_fuzz_seeds" "$seeds"

. "$root/scripts/fuzz_lib.sh"
for target in "${targets[@]}"; do
  name=${target%%:*}
  kind=${target##*:}
  fuzz_start "$name" "$build/bench/disc_fuzz/$name" "$seconds" 1048576 "$build/disc-fuzz-corpus/$name" "$seeds/$kind"
done
status=0
fuzz_wait || status=1
rm -rf "$TMPDIR"
exit $status
