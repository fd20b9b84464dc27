#!/usr/bin/env bash
# Configures the libFuzzer build in build-fuzz/ (Debian's clang 14, with AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests' fixtures included) and builds the targets named on the
# command line; vessik_fuzz names every fuzz target and seed writer at once. Used by
# bench/*_fuzz/run_fuzz.sh, which share the folder; the last line on standard output is the build
# folder.
#   scripts/fuzz_build.sh TARGET...
# VESSIK_JOBS sets the number of parallel jobs (default: every core). With VESSIK_FUZZ_PREBUILT=1 the
# targets are taken as built (by an earlier call) and nothing is configured or built, so that
# several scripts can run their targets at once.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$root/scripts/compiler_cache.sh"
build="$root/build-fuzz"
if [[ ${VESSIK_FUZZ_PREBUILT:-0} == 1 ]]; then
  echo "$build"
  exit 0
fi
for tool in clang-14 clang++-14; do
  command -v "$tool" >/dev/null || { echo "fuzz: $tool is needed (Debian package clang-14)" >&2; exit 2; }
done
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVESSIK_BUILD_TESTS=ON -DVESSIK_BUILD_BENCH=ON -DVESSIK_BUILD_FUZZ=ON \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >&2
cmake --build "$build" --target "$@" -j "${VESSIK_JOBS:-$(nproc)}" >&2
echo "$build"
