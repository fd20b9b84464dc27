#!/usr/bin/env bash
# Builds the package manifest and toolchain archive fuzz targets with clang 14 (scripts/fuzz_build.sh)
# and runs each for a bounded time, over small manifests and small archives made by Python.
#   bench/package_fuzz/run_fuzz.sh [seconds, default 60; 0 builds only]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
build=$("$root/scripts/fuzz_build.sh" package_manifest_fuzz toolchain_archive_fuzz | tail -n 1)
[[ $seconds == 0 ]] && exit 0  # 0 seconds: build only
# The target's scratch files go below the build folder, away from anyone else's.
export TMPDIR="$build/package-fuzz-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

seeds="$build/package-manifest-fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
digest=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa
head="format_version = 1
id = \"seed\"
version = \"1.0\"
name = \"Seed \\\"quoted\\\" # kept\" # comment
resolver = \"declarative\"

[[target]]
game_id = \"game\"
rom_sha256 = \"$digest\"

[[feature]]
id = \"main\"
name = \"Main\"
default_enabled = true
requires = \"other/core, more/x\"
"
printf '%s' "$head" > "$seeds/minimal.toml"
printf '%s' "$head[[plugin]]
feature = \"main\"
id = \"main.plugin\"

[[option]]
feature = \"main\"
id = \"level\"
label = \"Level\"
type = \"integer\"
min = -3
max = 3
step = 2
default = +01

[[option]]
feature = \"main\"
id = \"mode\"
label = \"Mode\"
type = \"choice\"
default = \"a\"
[[option.choice]]
value = \"a\"
label = \"A\"

[[resource]]
feature = \"main\"
id = \"art\"
label = \"Art\"
size = 12
sha256 = \"$digest\"

[[external_rom]]
feature = \"main\"
id = \"dir\"
label = \"Dir\"
format = \"folder\"
required = false
" > "$seeds/full.toml"

. "$root/scripts/fuzz_lib.sh"
fuzz_start package_manifest_fuzz "$build/bench/package_fuzz/package_manifest_fuzz" "$seconds" 65536 \
  "$build/package-manifest-fuzz-corpus" "$seeds"

archive_seeds="$build/toolchain-archive-fuzz-seeds"
rm -rf "$archive_seeds"
mkdir -p "$archive_seeds"
python3 - "$archive_seeds" <<'PY'
import io, os, sys, tarfile, zipfile
out = sys.argv[1]
with zipfile.ZipFile(os.path.join(out, "pack.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("bin/cmake", "#!/bin/sh\necho cmake\n")
    z.writestr("share/readme.txt", "the quick brown fox " * 50)
with tarfile.open(os.path.join(out, "pack.tar.gz"), "w:gz") as t:
    for name, data, mode in (("bin/clang", b"#!/bin/sh\n", 0o6755), ("lib/x.so", bytes(range(256)), 0o644)):
        info = tarfile.TarInfo(name)
        info.size, info.mode = len(data), mode
        t.addfile(info, io.BytesIO(data))
    link = tarfile.TarInfo("bin/cc")
    link.type, link.linkname = tarfile.SYMTYPE, "clang"
    t.addfile(link)
PY
ASAN_OPTIONS=detect_leaks=0 fuzz_start toolchain_archive_fuzz "$build/bench/package_fuzz/toolchain_archive_fuzz" \
  "$seconds" 65536 "$build/toolchain-archive-fuzz-corpus" "$archive_seeds"
status=0
fuzz_wait || status=1
rm -rf "$TMPDIR"
exit $status
