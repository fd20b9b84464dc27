#!/usr/bin/env bash
# Builds the configuration fuzz targets (the PS-X EXE parser, game.toml and BIOS profiles, and the
# player's files: settings.toml with the legacy migration, keybinds.ini, input.ini, config.ini) with
# clang 14 (scripts/fuzz_build.sh) and runs each for a bounded time over its seeds. CI runs it for 20
# seconds a target.
#   bench/config_fuzz/run_fuzz.sh [seconds per target, default 60; 0 builds only]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
targets=(ps1_exe_fuzz:exe config_loader_fuzz:toml settings_fuzz:settings keybinds_fuzz:keybinds
         input_ini_fuzz:input config_ini_fuzz:keymap)
build=$("$root/scripts/fuzz_build.sh" "${targets[@]%%:*}" config_fuzz_seeds | tail -n 1)
[[ $seconds == 0 ]] && exit 0  # 0 seconds: build only
# The targets' scratch files go below the build folder, away from anyone else's.
export TMPDIR="$build/config-fuzz-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

# Seeds: a valid executable and a game.toml that uses most blocks.
seeds="$build/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds/exe" "$seeds/toml" "$seeds/keymap"
printf '[General]\nfoo=1\n[KeyMap]\nFullscreen=Alt+Return, F11\nQuickSave=F5\nQuickLoad=Shift+F5\nTurbo=(unbound)\nRewind=Ctrl+Shift+Slash; Backspace\nSaveStateMenu=None\n' \
  > "$seeds/keymap/config.ini"
ASAN_OPTIONS=detect_leaks=0 "$build/bench/config_fuzz/config_fuzz_seeds" "$seeds"
python3 - "$seeds" <<'PY'
import struct, sys
seeds = sys.argv[1]
header = bytearray(2048)
header[0:8] = b"PS-X EXE"
struct.pack_into("<IIIIII", header, 0x10, 0x80010000, 0, 0x80010000, 0x800, 0, 0)
struct.pack_into("<II", header, 0x28, 0x80010400, 0x100)
struct.pack_into("<I", header, 0x38, 0x801FFF00)
header[0x7E0:0x7E8] = b"VSSKGRD1"
struct.pack_into("<I", header, 0x7E8, 0x10)
open(f"{seeds}/exe/seed.exe", "wb").write(bytes(header) + bytes(0x800))
open(f"{seeds}/toml/game.toml", "w").write("""[game]
name = "Whirlkart"
exe = "SLUS_000.00"
load_address = "80010000"
text_size = "1000"
discs = ["a.cue", "b.cue"]
program_discs = [1]
required_disc_sha256 = ["0000000000000000000000000000000000000000000000000000000000000000"]
[netplay]
local_viewport = "vertical_split"
local_viewport_renderer = "projection"
local_viewport_width_sites = ["80012340"]
[recompiler]
seeds = "seeds.toml"
hot_funcs = ["80010000"]
load_charge_batch = true
[[recompiler.patch]]
id = "a"
address = "80010000"
expected = "0"
replacement = "0"
[recompiler.geometry_control_frames]
"80040000" = "guard"
[load_accel.vsync_query]
func = "1"
counter_addr = "2"
gpustat_ptr_addr = "3"
timer1_ptr_addr = "4"
timer1_cache_addr = "5"
[runtime]
overlay_region_floor = "80010000"
[[runtime.warm_cd_routes]]
arm_lba = 1
lbas = [2, 3]
[timing]
guest_cycle_scale_gate = { addr = 0x80010000, value = 1 }
[video]
internal_resolution = "4k"
aspect_ratio = "16:9"
[controller]
default_mode = "digital"
[program.image]
sha256 = "x"
""")
PY

. "$root/scripts/fuzz_lib.sh"
for target in "${targets[@]}"; do
  name=${target%%:*}
  kind=${target##*:}
  # A game.toml of 20 KB and more fits the inputs (libFuzzer's own limit would be 4 KB here).
  fuzz_start "$name" "$build/bench/config_fuzz/$name" "$seconds" 32768 "$build/fuzz-corpus/$name" "$seeds/$kind"
done
status=0
fuzz_wait || status=1
rm -rf "$TMPDIR"
exit $status
