#!/usr/bin/env bash
# Builds the package manifest fuzz target with clang 14 (scripts/fuzz_build.sh) and runs it for a
# bounded time over a corpus seeded with small manifests.
#   bench/package_fuzz/run_fuzz.sh [seconds, default 60]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
build=$("$root/scripts/fuzz_build.sh" package_manifest_fuzz | tail -n 1)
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

corpus="$build/package-manifest-fuzz-corpus"
mkdir -p "$corpus"
echo "fuzz: package_manifest_fuzz for ${seconds}s" >&2
status=0
"$build/bench/package_fuzz/package_manifest_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=65536 -close_fd_mask=3 -artifact_prefix="$build/fuzz-package_manifest_fuzz-" "$corpus" "$seeds" ||
  status=1
rm -rf "$TMPDIR"
exit $status
