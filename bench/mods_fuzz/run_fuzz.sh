#!/usr/bin/env bash
# Builds the manifest, saved-selection, installation and archive reader fuzz targets with clang 14
# (scripts/fuzz_build.sh) and runs each for a bounded time: the manifest over a corpus seeded by
# manifest_fuzz_seeds, the next two over a state.toml and small archives made by Python's zipfile,
# the archive reader through run_archive_fuzz.sh.
#   bench/mods_fuzz/run_fuzz.sh [seconds, default 60; 0 builds only]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
build=$("$root/scripts/fuzz_build.sh" manifest_fuzz manifest_fuzz_seeds catalog_state_fuzz mod_install_fuzz \
  archive_fuzz | tail -n 1)
[[ $seconds == 0 ]] && exit 0  # 0 seconds: build only
# The target's scratch files go below the build folder, away from anyone else's.
export TMPDIR="$build/mods-fuzz-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

seeds="$build/manifest-fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/bench/mods_fuzz/manifest_fuzz_seeds" "$seeds"

. "$root/scripts/fuzz_lib.sh"
fuzz_start manifest_fuzz "$build/bench/mods_fuzz/manifest_fuzz" "$seconds" 65536 "$build/manifest-fuzz-corpus" "$seeds"

more_seeds="$build/mods-more-fuzz-seeds"
rm -rf "$more_seeds"
mkdir -p "$more_seeds/catalog_state_fuzz" "$more_seeds/mod_install_fuzz" "$more_seeds/manifest"
"$build/bench/mods_fuzz/manifest_fuzz_seeds" "$more_seeds/manifest"
python3 - "$more_seeds" <<'PY'
import glob, os, sys, zipfile
out = sys.argv[1]
open(os.path.join(out, "catalog_state_fuzz", "state.toml"), "w").write("""format_version = 2

[quick_mods]
"arch.pkg/main" = true

[sources]
"arch.pkg" = "/tmp/x.vudede"

[[package]]
id = "arch.pkg"
version = "1.0.0"
enabled = true
[package.values]
level = "2"

[[feature]]
package_id = "arch.pkg"
id = "main"
enabled = true
[feature.values]
mode = "a"
[feature.resources]
art = "/tmp/art.png"
""")
for i, manifest in enumerate(sorted(glob.glob(os.path.join(out, "manifest", "*")))[:3]):
    with zipfile.ZipFile(os.path.join(out, "mod_install_fuzz", "%d.vudede" % i), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("manifest.toml", open(manifest, "rb").read())
        z.writestr("data/", b"")
        z.writestr("data/a.bin", b"payload " * 64)
        z.writestr("data\\win.bin", bytes(range(256)))
PY
for name in catalog_state_fuzz mod_install_fuzz; do
  ASAN_OPTIONS=detect_leaks=0 fuzz_start "$name" "$build/bench/mods_fuzz/$name" "$seconds" 65536 \
    "$build/$name-corpus" "$more_seeds/$name"
done
# The archive reader's own target and seeds, waited for (and stopped) with the others.
"$root/bench/mods_fuzz/run_archive_fuzz.sh" "$seconds" &
fuzz_pids+=($!)
status=0
fuzz_wait || status=1
rm -rf "$TMPDIR"
exit $status
