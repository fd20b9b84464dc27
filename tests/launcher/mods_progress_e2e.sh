#!/bin/sh
# Play with a mod provider that prepares on the worker: the "Preparing game" window shows with a
# moving bar while the launcher keeps drawing (two shots 30 frames apart differ), Cancel gives
# the notice on the Mods view, and Play again prepares, commits and returns play with the disc.
# Usage: mods_progress_e2e.sh LAUNCHER_DEMO FOLDER (both absolute)
set -u
demo=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
unset DBUS_SESSION_BUS_ADDRESS
LNG_SCRIPT="wait-item:##play;click-item:##play;wait-item:Cancel;wait:10;shot:$dir/bar1.png;wait:30;shot:$dir/bar2.png;click-item:Cancel;wait:5;wait-item:##play;click-item:##play" \
  "$demo" "$dir/run" --mods-progress > "$dir/out.txt" 2> "$dir/err.txt"
status=$?
cat "$dir/out.txt" "$dir/err.txt"
fail() { echo "FAIL: $1"; exit 1; }
[ -s "$dir/bar1.png" ] && [ -s "$dir/bar2.png" ] || fail "no shots while preparing"
cmp -s "$dir/bar1.png" "$dir/bar2.png" && fail "the progress bar did not move"
grep -q "no item drawn" "$dir/err.txt" && fail "a scripted item was missing"
grep -q "^\[mods\] cancelled at step" "$dir/out.txt" || fail "the first preparation was not cancelled"
grep -q "^\[notice\] Preparation canceled.$" "$dir/out.txt" || fail "no cancel notice"
grep -q "^\[view\] 4$" "$dir/out.txt" || fail "the Mods view was not shown"
grep -q "attempt 2" "$dir/out.txt" || fail "Play again did not prepare"
grep -q "^result=0 out=.*/fixture.bin" "$dir/out.txt" || fail "the launcher did not return play with the disc"
echo "mods progress run passed with status $status"
