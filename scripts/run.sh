#!/usr/bin/env bash
# Builds the tree and runs the program (whirlkart) with the given arguments, from the caller's own
# folder, so relative paths mean what they mean to the caller.
#   scripts/run.sh [ARGS...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$("$root/scripts/build.sh")
program="$build/runtime/host/whirlkart"
if [[ ! -x "$program" ]]; then
  echo "run: the build made no program at $program" >&2
  exit 1
fi
exec "$program" "$@"
