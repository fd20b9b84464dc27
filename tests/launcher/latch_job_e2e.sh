#!/bin/sh
# The setup progress modal while a job runs: launcher_demo's preparation job holds until the latch
# file goes. The script starts the job from the wizard, takes a shot 30 frames later (frames go on
# while the job runs), and once the shot exists this script removes the latch; the wizard must then
# come back (its Quit button is drawn again) with the job's result line, and Quit ends the run.
# Usage: latch_job_e2e.sh LAUNCHER_DEMO FOLDER (both absolute)
set -u
demo=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir"
latch=$dir/latch
: > "$latch"
# Starting the job writes the setup sidecars into the working folder: this run's own.
cd "$dir"
unset DBUS_SESSION_BUS_ADDRESS  # no desktop portal: the wizard's picks stay in the launcher
LNG_FIXED_FRAME_TIME=0.016 \
LNG_SCRIPT="wait-item:##setup_prepare;click-item:##setup_prepare;wait:30;shot:$dir/running.png;wait-item:Quit;wait:5;shot:$dir/after.png;click-item:Quit" \
  "$demo" "$dir/run" --latch-job "$latch" > "$dir/out.txt" 2> "$dir/err.txt" &
pid=$!
i=0
while [ ! -s "$dir/running.png" ] && kill -0 $pid 2>/dev/null && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done
rm -f "$latch"
wait $pid
status=$?
cat "$dir/out.txt" "$dir/err.txt"
[ -s "$dir/running.png" ] || { echo "FAIL: no shot while the job ran"; exit 1; }
[ -s "$dir/after.png" ] || { echo "FAIL: the wizard did not come back"; exit 1; }
grep -q "no item drawn" "$dir/err.txt" && { echo "FAIL: a scripted item was missing"; exit 1; }
echo "latch job run ended with status $status"
exit 0
