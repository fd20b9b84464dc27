#!/usr/bin/env bash
# Runs every GoogleTest program of a build as ONE process with its tests in a shuffled order, for a
# few seeds, and lists the runs that failed: the check that no test relies on what another test of
# the same program left behind (module state, counters, environment, files, threads). CTest runs
# each test in a process of its own and cannot see such faults.
#
#   scripts/shuffle_check.sh [--build DIR] [--seeds "1 2 3"] [--jobs 4] [--timeout 900]
#                            [--filter REGEX]
#
# Each program runs with the working folder and environment CTest gives its tests, under a time
# limit, 4 at a time by default. The display is whatever the caller has: run it once under
# `xvfb-run -a` and once with DISPLAY unset. Logs of failed runs stay in the printed folder.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
seeds="1 2 3"
jobs=4
limit=900
filter=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --filter) filter=$2; shift 2 ;;
    *) echo "shuffle_check: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd)
logs=$(mktemp -d "${TMPDIR:-/tmp}/shuffle_check.XXXXXX")

# One line per program: executable, working folder, its tests' environment (NAME=value) and the
# wrapper CTest starts it through (xvfb-run for some), lists separated by the unit separator; tests
# that are not GoogleTest cases are left out.
(cd "$build" && ctest --show-only=json-v1) | python3 -c '
import json, re, sys
filt = re.compile(sys.argv[1]) if sys.argv[1] else None
seen = {}
for t in json.load(sys.stdin)["tests"]:
    cmd = t.get("command") or []
    at = next((i for i, a in enumerate(cmd) if a.startswith("--gtest_filter=")), 0)
    if at == 0:
        continue
    exe, wrapper = cmd[at - 1], cmd[:at - 1]
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if exe in seen:
        continue
    if filt and not filt.search(exe.rsplit("/", 1)[-1]):
        continue
    seen[exe] = (props.get("WORKING_DIRECTORY", ""), props.get("ENVIRONMENT", []), wrapper)
for exe, (wd, env, wrapper) in sorted(seen.items()):
    print("\t".join([exe, wd, "\x1f".join(env), "\x1f".join(wrapper)]))
' "$filter" >"$logs/programs"

run_one() {  # exe wd env wrapper seed
  local exe=$1 wd=$2 env=$3 wrap=$4 seed=$5 name log
  name=$(basename "$exe")
  log="$logs/$name.$seed.log"
  local -a envs=() wrapper=()
  [[ -n "$env" ]] && IFS=$'\x1f' read -r -a envs <<<"$env"
  [[ -n "$wrap" ]] && IFS=$'\x1f' read -r -a wrapper <<<"$wrap"
  local start=$SECONDS rc=0
  (cd "${wd:-$(dirname "$exe")}" &&
     env "${envs[@]}" timeout -k 10 "$limit" "${wrapper[@]}" "$exe" --gtest_shuffle --gtest_random_seed="$seed" \
       >"$log" 2>&1) || rc=$?
  if [[ $rc -eq 0 ]]; then
    rm -f "$log"
    echo "ok    $name seed=$seed $((SECONDS - start))s"
  elif [[ $rc -eq 124 || $rc -eq 137 ]]; then
    echo "HUNG  $name seed=$seed (over ${limit}s) $log"
  else
    local failed
    failed=$(grep -E '^\[  FAILED  \] [^ ]+\.[^ ]+' "$log" | awk '{print $4}' | sort -u | tr '\n' ' ')
    echo "FAIL  $name seed=$seed rc=$rc ${failed:-(no test named: crash?)} $log"
  fi
}
export -f run_one
export logs limit

count=$(wc -l <"$logs/programs")
echo "shuffle_check: $count programs, seeds: $seeds, $jobs at a time, display: ${DISPLAY:-none}"
start=$SECONDS
for seed in $seeds; do
  while IFS=$'\t' read -r exe wd env wrap; do
    printf '%s\0%s\0%s\0%s\0%s\0' "$exe" "$wd" "$env" "$wrap" "$seed"
  done <"$logs/programs"
done | xargs -0 -n 5 -P "$jobs" bash -c 'run_one "$@"' _ | tee "$logs/results"
bad=$(grep -cvE '^ok ' "$logs/results" || true)
echo "shuffle_check: $bad failed runs of $((count * $(wc -w <<<"$seeds"))) in $((SECONDS - start))s"
[[ $bad -eq 0 ]] && rm -rf "$logs"
[[ $bad -eq 0 ]]
