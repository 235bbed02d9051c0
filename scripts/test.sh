#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer, the benchmarks compiled and linked with it) and
# runs every test with the fuzz seeds, then runs the tests of the subsystems
# that start threads again under ThreadSanitizer. Beside the test stages it
# compiles every header on its own (check_headers) and builds what the run
# command builds (scripts/run.sh: the release configuration's quillon and
# pellow); at the end it starts that release Quillon headless for a few
# seconds (scripts/smoke-run.py). Each stage prints a timestamped line when it
# starts and the time it took at the end.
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

# The header check and the release build run beside the test stages, at the
# lowest priority: the tests mostly wait on peers and time-outs and leave the
# cores idle, and the thread build comes first when both want them.
beside_log="$root/build/beside.log"
set -m # its own process group, so that leaving early ends its builds too
(
  set -e
  begun=$(date +%s)
  nice -n 19 cmake --build --preset test -j"$jobs" --target check_headers
  echo "== header check: $(($(date +%s) - begun))s"
  begun=$(date +%s)
  nice -n 19 cmake --preset release >/dev/null
  nice -n 19 cmake --build --preset release -j"$jobs" --target quillon_program pellow_program
  echo "== release build: $(($(date +%s) - begun))s"
) >"$beside_log" 2>&1 &
beside=$!
set +m
trap 'kill -- -$beside 2>/dev/null || true; summary' EXIT

stage "tests"
ctest --preset test -j"$slots"

stage "thread build (TSan)"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs" --target tsan_tests

stage "thread tests (TSan)"
ctest --preset tsan -j"$slots"

stage "header check, release build"
if ! wait $beside; then
  tail -n 60 "$beside_log"
  echo "== the header check or the release build failed (all of it in $beside_log)"
  exit 1
fi
grep '^== ' "$beside_log"

stage "release program smoke run"
./scripts/smoke-run.py build/release/apps/quillon/quillon
