#!/usr/bin/env bash
# Builds the archive fuzz target with clang 14 (scripts/fuzz_build.sh) and runs it for a bounded
# time over a corpus seeded with small archives made by Python's zipfile (stored and deflated).
#   bench/mods_fuzz/run_archive_fuzz.sh [seconds, default 60]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
build=$("$root/scripts/fuzz_build.sh" archive_fuzz | tail -n 1)

seeds="$build/archive-fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
python3 - "$seeds" <<'PY'
import sys, zipfile, os
out = sys.argv[1]
manifest = b'format_version = 14\nid = "seed"\nversion = "1.0.0"\nname = "Seed"\n'
with zipfile.ZipFile(os.path.join(out, "stored.zip"), "w", zipfile.ZIP_STORED) as z:
    z.writestr("manifest.toml", manifest)
    z.writestr("data/", b"")
with zipfile.ZipFile(os.path.join(out, "deflated.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("manifest.toml", manifest)
    z.writestr("data/text.bin", b"the quick brown fox " * 200)
    z.writestr("data\\win.bin", bytes(range(256)) * 8)
PY

. "$root/scripts/fuzz_lib.sh"
fuzz_start archive_fuzz "$build/bench/mods_fuzz/archive_fuzz" "$seconds" 65536 "$build/archive-fuzz-corpus" "$seeds"
status=0
fuzz_wait || status=1
exit $status
