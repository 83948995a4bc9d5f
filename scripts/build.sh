#!/usr/bin/env bash
# Configures and builds one build folder: build.sh FOLDER [extra cmake arguments...] [-- TARGET...]
# Without targets everything is built (the tests and benchmarks too). TOLVAN_JOBS limits the
# parallel compile jobs (default: one per processor).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$1; shift
configure=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then shift; targets=("$@"); break; fi
  configure+=("$1"); shift
done
# A fresh clone in another folder reuses the compiler cache of an earlier one.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$root/$folder" -G Ninja "${configure[@]}" >/dev/null
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$root/$folder" --parallel "${TOLVAN_JOBS:-$(nproc)}" --target "${targets[@]}"
else
  cmake --build "$root/$folder" --parallel "${TOLVAN_JOBS:-$(nproc)}"
fi
