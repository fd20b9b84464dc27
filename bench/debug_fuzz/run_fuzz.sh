#!/usr/bin/env bash
# Builds the debug request fuzz target with clang 14 (scripts/fuzz_build.sh) and runs it for a
# bounded time over a few requests of every shape.
#   bench/debug_fuzz/run_fuzz.sh [seconds, default 60; 0 builds only]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${1:-60}
build=$("$root/scripts/fuzz_build.sh" debug_request_fuzz | tail -n 1)
[[ $seconds == 0 ]] && exit 0  # 0 seconds: build only
seeds="$build/debug-fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
i=0
for line in '{"cmd":"read_ram","id":1,"addr":"0x80010000","len":16}' \
            '{"cmd":"write_bulk","id":"2","addr":"80010000","hex":"DeadBeef"}' \
            '{"cmd":"mem_words","id":0x10,"addr":2147549184,"count":1000}' \
            '{"cmd":"input_route_append","frames":30,"buttons":"0xFFFF"}' \
            'press' '{"cmd":"write_ram","addr":"0x80010008","val":"0x1AB"}' '{"cmd":"ping","id":010}'; do
  printf '%s' "$line" > "$seeds/$i"
  i=$((i + 1))
done
. "$root/scripts/fuzz_lib.sh"
ASAN_OPTIONS=detect_leaks=0 fuzz_start debug_request_fuzz "$build/bench/debug_fuzz/debug_request_fuzz" "$seconds" 8191 \
  "$build/debug-fuzz-corpus" "$seeds"
status=0
fuzz_wait || status=1
exit $status
