#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer, the benchmarks compiled and linked with it) and
# runs every test with the fuzz seeds, then runs the tests of the subsystems
# that start threads again under ThreadSanitizer. Each stage prints a
# timestamped line when it starts and the time it took at the end.
#
# Most tests spend their time waiting on peers, child programs and
# time-outs, so CTest runs more of them at once than there are cores
# (QUILLON_TEST_SLOTS: four per core, at most 16, by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

started=$(date +%s)
last=$started
timings=()
stage() {
  local now
  now=$(date +%s)
  if [ -n "${current:-}" ]; then timings+=("$(printf '%-28s %5ds' "$current" $((now - last)))"); fi
  current=$1
  last=$now
  echo "== $(date -u +%H:%M:%S) $1"
}
summary() {
  stage ""
  echo "== stage times"
  printf '   %s\n' "${timings[@]}"
  echo "   total                        $(($(date +%s) - started))s"
}
trap summary EXIT

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# The peer scripts run on Debian's python3, which has the modules the set-up
# script installs. A python3 earlier on PATH (a version manager's shim) may
# lack them, and a shim costs several shell starts on every call.
if [ -x /usr/bin/python3 ]; then
  mkdir -p "$root/build/peers"
  ln -sfn /usr/bin/python3 "$root/build/peers/python3"
  export PATH="$root/build/peers:$PATH"
fi

jobs=$(nproc)
slots=$((4 * jobs > 16 ? 16 : 4 * jobs))
slots=${QUILLON_TEST_SLOTS:-$slots}

stage "packages"
./scripts/install-deps.sh

stage "test build (ASan/UBSan, bench)"
cmake --preset test >/dev/null
cmake --build --preset test -j"$jobs"

stage "tests"
ctest --preset test -j"$slots"

stage "thread build (TSan)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs" --target tsan_tests

stage "thread tests (TSan)"
ctest --preset tsan -j"$slots"
