#!/usr/bin/env bash
# Builds the texture fuzz targets (image probe and decode, Hashed pack index, Numbered pack folder)
# with clang 14 (scripts/fuzz_build.sh) and runs each for a bounded time, starting from a few seeds
# it writes.
#   bench/texture_fuzz/run_fuzz.sh [seconds per target, default 60; 0 builds only]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
targets=(texture_image_fuzz hashed_index_fuzz numbered_pack_fuzz)
build=$("$root/scripts/fuzz_build.sh" "${targets[@]}" | tail -n 1)
[[ $seconds == 0 ]] && exit 0  # 0 seconds: build only
export TMPDIR="$build/texture-fuzz-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

seeds="$build/texture-fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds/texture_image_fuzz" "$seeds/hashed_index_fuzz" "$seeds/numbered_pack_fuzz"
printf '[hashes]\n12345678=0000abcd.png\n0x1=2.png\n# comment\n\000''0000abcd.png\n0000ABCD-00000001.png\n' \
  > "$seeds/numbered_pack_fuzz/flat"
printf '12345678=0000abcd.png\n\000''game-texture-replacements/\n0000abcd.png\n' > "$seeds/numbered_pack_fuzz/folder"
# Budget byte, then a 1 x 1 PNG and a JPEG start marker.
printf '\x40\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0dIDATx\x9cc\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99=\x1d\x00\x00\x00\x00IEND\xaeB`\x82' \
  > "$seeds/texture_image_fuzz/png"
printf '\x40RIFF\x16\x00\x00\x00WEBPVP8X\x0a\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x03\x00\x00' \
  > "$seeds/texture_image_fuzz/webp"
printf 'texupload-C16-00000000DEADBEEF-16x16-0-0-16x16.png\ntexpage-STP4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-16x16-P0-15.webp\nDumpC16Textures: yes\nAliases:\n  texupload-C16-0000000000000001-16x16-0-0-16x16: texupload-C16-00000000DEADBEEF-16x16-0-0-16x16.png\n  texupload-C16-0000000000000002-16x16-0-0-16x16: |\n      ../x.png\n' \
  > "$seeds/hashed_index_fuzz/pack"

. "$root/scripts/fuzz_lib.sh"
for name in "${targets[@]}"; do
  ASAN_OPTIONS=detect_leaks=1 fuzz_start "$name" "$build/bench/texture_fuzz/$name" "$seconds" 65536 \
    "$build/texture-fuzz-corpus/$name" "$seeds/$name"
done
status=0
fuzz_wait || status=1
rm -rf "$TMPDIR"
exit $status
