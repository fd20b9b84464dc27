# Sourced by bench/*_fuzz/run_fuzz.sh once scripts/fuzz_build.sh has given the build folder ($build):
# starts each libFuzzer target in the background with the limits they all share, and waits for them.
#   fuzz_start NAME BINARY SECONDS MAX_LEN CORPUS SEEDS...   (environment given before it, such as
#                                                             ASAN_OPTIONS, reaches the target)
#   fuzz_wait                                                 fails if any target failed
# A crash, a sanitizer report, an input slower than 10 s or 2 GB of memory fails a target; its input
# is kept as build-fuzz/fuzz-NAME-*. Targets take turns on the cores, across every script running at
# once: no more run at a time than VESSIK_JOBS (default: every core), so that each has a core to
# itself for its whole time (libFuzzer counts that time from its own start). A script that stops
# early (an error, Ctrl-C, a kill) stops its targets with it, those waiting for a core included.
# Each target ends with libFuzzer's final statistics (executions, peak memory); with VESSIK_FUZZ_LOGS
# set to a folder, each target's output goes to NAME.log there instead of the script's standard
# error, so that long runs of many targets can be told apart.
# Beside the seeds a script makes, every target starts from the corpus kept in the tree for it,
# bench/<folder>/corpus/NAME (inputs that earlier, longer runs found, so that a short run starts
# deep), and takes bench/<folder>/NAME.dict as its dictionary when there is one; the tree is only
# read. Each start is noted in $build/fuzz-started.txt for scripts/fuzz_corpus.sh, which merges
# what a run found into the tree.
fuzz_pids=()

fuzz_stop() {
  if ((${#fuzz_pids[@]})); then
    kill "${fuzz_pids[@]}" 2>/dev/null || true
  fi
  fuzz_pids=()
}
trap fuzz_stop EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fuzz_start() {
  local name=$1 binary=$2 seconds=$3 max_len=$4 corpus=$5
  shift 5
  mkdir -p "$corpus" "$build/fuzz-slots"
  local tree="$root/bench/$(basename "$(dirname "$binary")")"
  local kept=() dict=()
  [[ -d $tree/corpus/$name ]] && kept=("$tree/corpus/$name")
  [[ -f $tree/$name.dict ]] && dict=(-dict="$tree/$name.dict")
  local seeds
  printf -v seeds '%q ' "$@"
  echo "$name $binary $max_len $corpus $tree/corpus/$name $seeds" >> "$build/fuzz-started.txt"
  (
    local slots=${VESSIK_JOBS:-$(nproc)} slot fd
    while :; do
      for ((slot = 0; slot < slots; slot++)); do
        exec {fd}>"$build/fuzz-slots/$slot"
        flock -n "$fd" && break 2
        exec {fd}>&-
      done
      sleep 0.2
    done
    echo "fuzz: $name for ${seconds}s" >&2
    if [[ -n ${VESSIK_FUZZ_LOGS:-} ]]; then
      mkdir -p "$VESSIK_FUZZ_LOGS"
      exec 2>"$VESSIK_FUZZ_LOGS/$name.log"
    fi
    exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" -close_fd_mask=3 \
      -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$build/fuzz-$name-" "$corpus" "$@" "${kept[@]}"
  ) &
  fuzz_pids+=($!)
}

fuzz_wait() {
  local pid status=0
  for pid in "${fuzz_pids[@]}"; do
    wait "$pid" || status=1
  done
  fuzz_pids=()
  return $status
}
