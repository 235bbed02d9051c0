#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test, then the thread tests under
# ThreadSanitizer, then a short fuzz smoke run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

./scripts/install-deps.sh

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
jobs=$(nproc)

cmake --preset test >/dev/null
cmake --build --preset test -j"$jobs"
ctest --preset test -j"$jobs"

# The thread tests again under ThreadSanitizer: only their executables are built.
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs" --target tsan_tests
ctest --preset tsan -j"$jobs"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs" --target fuzz_targets
./scripts/fuzz-smoke.sh build/fuzz 8
