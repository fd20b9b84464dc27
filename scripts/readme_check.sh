#!/usr/bin/env bash
# Runs the commands of the top-level README.md and checks what it promises about them.
#   scripts/readme_check.sh [README]
#
# Every ```sh block is one command script, run with bash -e from the checkout's root; it must end
# with exit code 0 within READMECHECK_TIMEOUT seconds (default 60). Every line of an ```output
# block that follows it (before the next ```sh block) must be a whole line of what the script
# printed on standard output or standard error; a promised line ending in " ..." must begin one.
# Without a display the scripts run under `xvfb-run -a`. A ```sh window block is a window run that
# the player ends by closing the window: --exit-at-frame would hide the window, so the check ends
# it after frame 120 through the frame diagnostics' bench exit instead (PSX_BENCH_WINDOW,
# PSX_BENCH_EXIT). Every option the README and the docs pages name must be listed by the program's
# --help, and every PSX_ environment switch they name must be one the program reads; the README
# itself is at most 120 lines. Expects a built tree
# (scripts/test.sh first, as .ci/run does); scripts/run.sh then has nothing left to build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
readme=${1:-$root/README.md}
timeout_s=${READMECHECK_TIMEOUT:-60}
[[ -f "$readme" ]] || { echo "readme_check: no $readme" >&2; exit 1; }
name=$(basename "$readme")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Split the README into numbered pieces: NNN.sh (a script) and NNN.out (its promised lines), each
# with a .line file holding the README line where its block begins.
if ! awk -v dir="$work" -v file="$name" '
  function fail(msg) { printf "readme_check: %s:%d: %s\n", file, NR, msg > "/dev/stderr"; bad = 1; exit 1 }
  /^```/ {
    if (kind != "") { kind = ""; next }
    tag = substr($0, 4)
    if (tag == "sh" || tag == "sh window") {
      n++; kind = "sh"; target = sprintf("%s/%03d.sh", dir, n)
      printf "%d\n", NR > sprintf("%s/%03d.line", dir, n)
      if (tag == "sh window") printf "" > sprintf("%s/%03d.window", dir, n)
      printf "" > target
    } else if (tag == "output") {
      if (n == 0) fail("an output block before any sh block")
      kind = "out"; target = sprintf("%s/%03d.out", dir, n)
      printf "%d\n", NR > sprintf("%s/%03d.outline", dir, n)
    } else {
      kind = "other"
    }
    next
  }
  kind == "sh" || kind == "out" { print > target }
  END {
    if (bad) exit 1
    if (kind != "") { printf "readme_check: %s: a code block is never closed\n", file > "/dev/stderr"; exit 1 }
    if (n == 0) { printf "readme_check: %s: no ```sh blocks to run\n", file > "/dev/stderr"; exit 1 }
  }' "$readme"; then
  exit 1
fi

wrap=()
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run >/dev/null 2>&1; then wrap=(xvfb-run -a); fi

failures=0 commands=0 promises=0
start=$SECONDS
for script in "$work"/*.sh; do
  piece=${script%.sh}
  line=$(cat "$piece.line")
  what=$(grep -m1 -v '^[[:space:]]*\(#\|$\)' "$script" || true)
  commands=$((commands + 1))
  bound=()
  [[ -f "$piece.window" ]] && bound=(env PSX_RUNTIME_PERF_DIAG=1 PSX_BENCH_WINDOW=1:120 PSX_BENCH_EXIT=1)
  code=0
  (cd "$root" && timeout "$timeout_s" "${wrap[@]}" "${bound[@]}" bash -e "$script") >"$piece.log" 2>&1 </dev/null ||
    code=$?
  if [[ $code -eq 124 ]]; then
    echo "readme_check: $name:$line: '$what' did not end within $timeout_s s (bound it with --exit-at-frame, or mark a window run \`\`\`sh window)" >&2
    failures=$((failures + 1))
    continue
  fi
  if [[ $code -ne 0 ]]; then
    echo "readme_check: $name:$line: '$what' ended with exit code $code, not 0; its last lines:" >&2
    tail -n 15 "$piece.log" | sed 's/^/    /' >&2
    failures=$((failures + 1))
    continue
  fi
  [[ -f "$piece.out" ]] || continue
  out_line=$(cat "$piece.outline")
  n=0
  while IFS= read -r promised || [[ -n "$promised" ]]; do
    n=$((n + 1))
    [[ -z "$promised" ]] && continue
    promises=$((promises + 1))
    # Compared through the environment: awk -v would read the backslashes of a path as escapes.
    if [[ "$promised" == *" ..." ]]; then
      head=${promised% ...}
      found=$(H=$head awk 'index($0, ENVIRON["H"]) == 1 { f = 1 } END { print f + 0 }' "$piece.log")
    else
      found=$(W=$promised awk '$0 == ENVIRON["W"] { f = 1 } END { print f + 0 }' "$piece.log")
    fi
    if [[ $found -ne 1 ]]; then
      echo "readme_check: $name:$((out_line + n)): '$what' printed no line \"$promised\"" >&2
      failures=$((failures + 1))
    fi
  done <"$piece.out"
done

# The README is what a new player reads first: it stays short, and the reference tables live in the
# pages under docs/ that it links.
if [[ "$readme" == "$root/README.md" ]]; then
  lines=$(wc -l <"$readme")
  if [[ $lines -gt 120 ]]; then
    echo "readme_check: $name has $lines lines, more than the 120 of a first screen (move reference to docs/)" >&2
    failures=$((failures + 1))
  fi
fi

# Every option the README and the docs pages name (`--name`, or `--name*` for a family) is one the
# usage text lists, and every environment switch they name (`PSX_...`) is one the program reads: a
# table that names what the program lacks fails the check too.
program="$root/build/runtime/host/whirlkart"
usage=$("$program" --help 2>&1) || { echo "readme_check: '$program --help' did not end with exit code 0" >&2; failures=$((failures + 1)); }
switches=$(grep -a -o 'PSX_[A-Z0-9_]*' "$program" | sort -u)
names=0
pages=("$readme")
[[ "$readme" == "$root/README.md" ]] && pages+=("$root"/docs/*.md)
for page in "${pages[@]}"; do
  [[ -f "$page" ]] || continue
  page_name=${page#"$root"/}
  while IFS=: read -r at option; do
    names=$((names + 1))
    if [[ "$option" == *"*" ]]; then
      grep -q -F -- "  ${option%\*}" <<<"$usage" && continue
    else
      grep -q -E -- "^  (-h, )?$option( |,|\$)" <<<"$usage" && continue
    fi
    echo "readme_check: $page_name:$at: the usage text lists no option $option" >&2
    failures=$((failures + 1))
  done < <(grep -n -o '`-[-a-z*]*' "$page" | tr -d '`')
  while IFS=: read -r at switch; do
    names=$((names + 1))
    grep -q -x -F -- "$switch" <<<"$switches" && continue
    echo "readme_check: $page_name:$at: the program reads no environment switch $switch" >&2
    failures=$((failures + 1))
  done < <(grep -n -o 'PSX_[A-Z0-9_]*' "$page")
done

if [[ $failures -ne 0 ]]; then
  echo "readme_check: $failures of the README's claims do not hold" >&2
  exit 1
fi
echo "readme_check: $commands commands, $promises promised lines and $names option and switch names of $name hold ($((SECONDS - start)) s)"
