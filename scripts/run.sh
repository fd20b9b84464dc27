#!/usr/bin/env bash
# Builds the tree and runs the program with the given arguments.
#   scripts/run.sh [ARGS...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$("$root/scripts/build.sh")
program="$build/runtime/host/whirlkart"
if [[ ! -x "$program" ]]; then
  echo "run: the build has no program to run yet (whirlkart is not built by this tree so far)."
  exit 0
fi
cd "$root"
exec "$program" "$@"
