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
corpus="$build/debug-fuzz-corpus"
mkdir -p "$corpus"
echo "fuzz: debug_request_fuzz for ${seconds}s" >&2
status=0
ASAN_OPTIONS=detect_leaks=0 "$build/bench/debug_fuzz/debug_request_fuzz" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len=8191 -close_fd_mask=3 -artifact_prefix="$build/fuzz-debug_request_fuzz-" \
  "$corpus" "$seeds" || status=1
exit $status
