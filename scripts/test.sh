#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice: a normal
# build and an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

jobs=${TOLVAN_JOBS:-$(nproc)}
# A fresh clone in another folder reuses the compiler cache of an earlier one.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/testing/lsan.supp"

echo "== layer check"
"$root/scripts/check-layers.sh"

echo "== normal build"
# No debug information in these builds: it doubles compile and link time on small CI machines.
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG"
(cd "$root/build" && ctest --output-on-failure --parallel "$jobs" --timeout 600)

echo "== sanitizer build"
"$root/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1" -DTOLVAN_SANITIZE=ON \
  -DTOLVAN_BENCHMARKS=OFF
(cd "$root/build-asan" && ctest --output-on-failure --parallel "$jobs" --timeout 1200)
