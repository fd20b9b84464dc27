#!/usr/bin/env bash
# Measures one benchmark counter of two builds in one run: the two programs take turns, pinned to
# the same CPUs, for a number of rounds, so that both see the same load. Prints each round (with the
# load average the benchmark library reported) and the best and median of each side.
#   scripts/bench_compare.sh BASE_BUILD NEW_BUILD BENCH FILTER COUNTER CPUS [ROUNDS]
#   e.g. scripts/bench_compare.sh /tmp/base/build build bench/spu/spu_bench . x_realtime 3 5
set -euo pipefail
if [[ $# -lt 6 ]]; then
  sed -n '2,6p' "$0" >&2
  exit 2
fi
base=$1 new=$2 bench=$3 filter=$4 counter=$5 cpus=$6 rounds=${7:-5}
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((r = 1; r <= rounds; ++r)); do
  for side in base new; do
    dir=$base
    [[ $side == new ]] && dir=$new
    taskset -c "$cpus" "$dir/$bench" --benchmark_filter="$filter" --benchmark_format=json 2>/dev/null |
      python3 -c '
import json, sys
side, counter = sys.argv[1], sys.argv[2]
d = json.load(sys.stdin)
load = d["context"].get("load_avg", [0])[0]
for b in d["benchmarks"]:
    print(side, b["name"], b.get(counter, 0), load)
' "$side" "$counter" | tee -a "$results"
  done
done
python3 - "$results" "$counter" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
for name in sorted({r[1] for r in rows}):
    for side in ("base", "new"):
        v = sorted(float(r[2]) for r in rows if r[0] == side and r[1] == name)
        if v:
            print(f"{side:4} {name}: best {v[-1]:.4g}  median {statistics.median(v):.4g}  ({len(v)} runs, {sys.argv[2]})")
PY
