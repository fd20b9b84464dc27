#!/usr/bin/env bash
# Grows the fuzz corpora kept in the tree: runs every fuzz target (bench/*_fuzz/run_fuzz.sh) for
# SECONDS over its seeds and its kept corpus, then merges each target's kept corpus, its seeds and
# what the run found into the smallest set of inputs that covers as much, which becomes the new
# bench/<folder>/corpus/NAME. Inputs are kept up to 64 KiB (a target whose inputs are larger keeps
# its script-made seeds only); review and commit the result.
#   scripts/fuzz_corpus.sh [SECONDS per target, default 240]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-240}
build=$("$root/scripts/fuzz_build.sh" vessik_fuzz | tail -n 1)
rm -f "$build/fuzz-started.txt"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; exit 143' HUP INT TERM
for run in "$root"/bench/*_fuzz/run_fuzz.sh; do
  VESSIK_FUZZ_PREBUILT=1 VESSIK_FUZZ_LOGS="$build/fuzz-logs" "$run" "$seconds" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
((status == 0)) || echo "fuzz_corpus: a target failed (see $build/fuzz-logs); its corpus is merged all the same" >&2
scratch="$build/fuzz-corpus-merge"
export TMPDIR="$scratch/tmp"
while read -r name binary max_len corpus tree seeds; do
  rm -rf "$scratch"
  mkdir -p "$scratch/out" "$TMPDIR" "$tree"
  limit=$((max_len < 65536 ? max_len : 65536))
  eval "inputs=($seeds)"
  ASAN_OPTIONS=detect_leaks=0 "$binary" -merge=1 -max_len="$limit" -close_fd_mask=3 "$scratch/out" "$tree" \
    "$corpus" "${inputs[@]}" > "$scratch/merge.log" 2>&1 || { echo "fuzz_corpus: $name: merge failed" >&2; continue; }
  rm -rf "$tree"
  mv "$scratch/out" "$tree"
  echo "fuzz_corpus: $name: $(ls "$tree" | wc -l) inputs, $(du -sk "$tree" | cut -f1) KiB"
done < "$build/fuzz-started.txt"
rm -rf "$scratch"
exit $status
