#!/usr/bin/env bash
# Builds the post-effect chain and translation table fuzz targets with clang 14
# (scripts/fuzz_build.sh) and runs each for a bounded time over a few seeds.
#   bench/asset_fuzz/run_fuzz.sh [seconds per target, default 60; 0 builds only]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
targets=(pfx_chain_fuzz translation_fuzz)
build=$("$root/scripts/fuzz_build.sh" "${targets[@]}" | tail -n 1)
[[ $seconds == 0 ]] && exit 0  # 0 seconds: build only
# The targets' scratch files go below the build folder, away from anyone else's.
export TMPDIR="$build/asset-fuzz-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"
seeds="$build/asset-fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds/pfx_chain_fuzz" "$seeds/translation_fuzz"
printf 'pfx 1\npass bright\n  shader builtin:bloom_bright\n  input u_tex source_down\n  input u_mask mask\n  scale 0.25\n  format rgba16f\n  uniform u_thr 0.55\npass glow\n  shader sub/a.glsl\n  input u_tex previous\npass last\n  shader b.glsl\n  input u_a glow\n  blend screen\n\0void main() { o = vec4(0.5); }\n' \
  > "$seeds/pfx_chain_fuzz/chain"
printf 'pfx 1\npass a\n  shader ../outside.glsl\n' > "$seeds/pfx_chain_fuzz/outside"
printf '[[entry]]\nsrc_hex = "8250 8274"\nen = "Start"\nfr = "D\xc3\xa9marrer"\nterm = "ffff"\n[[entry]]\nsrc_hex = "82518276"\nen = "Quit \xe2\x80\x94 now"\nram_addr = 0x80010000\n\0fr' \
  > "$seeds/translation_fuzz/table"
. "$root/scripts/fuzz_lib.sh"
for name in "${targets[@]}"; do
  ASAN_OPTIONS=detect_leaks=0 fuzz_start "$name" "$build/bench/asset_fuzz/$name" "$seconds" 65536 \
    "$build/asset-fuzz-corpus/$name" "$seeds/$name"
done
status=0
fuzz_wait || status=1
rm -rf "$TMPDIR"
exit $status
