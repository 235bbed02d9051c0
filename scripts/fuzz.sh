#!/usr/bin/env bash
# Open-ended fuzzing: builds the libFuzzer targets with clang and runs them
# side by side, each for a time of its own, starting from its seeds.
# Usage: fuzz.sh [seconds per target] [target name...]
# Findings (crashes, leaks, time-outs, undefined behaviour, allocations over
# 512 MB) are saved under build/fuzz/findings/<target>/ and new inputs under
# build/fuzz/corpus/<target>/; a finding that is worth keeping goes into
# fuzz/corpus/<target>/ as a seed, where every test run replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
shift || true

./scripts/install-deps.sh
export CCACHE_BASEDIR="$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target fuzz_targets

build=build/fuzz
if (($#)); then
  names=("$@")
else
  names=()
  for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] && names+=("$(basename "$target")")
  done
fi

run_one() {
  local name=$1 corpus=$build/corpus/$1 findings=$build/findings/$1
  mkdir -p "$corpus" "$findings"
  local status=0
  # An allocation beyond the limit is a finding: no reader may size one
  # from what the input claims rather than from what it holds.
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -malloc_limit_mb=512 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$name" >"$findings/log.txt" 2>&1 ||
    status=$?
  echo "$status" >"$findings/status"
}

for name in "${names[@]}"; do
  # No more targets at once than there are processors.
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
  echo "fuzzing $name for ${seconds}s"
  run_one "$name" &
done
wait
status=0
for name in "${names[@]}"; do
  if [ "$(cat "$build/findings/$name/status")" != 0 ]; then
    echo "$name: finding saved under $build/findings/$name/"
    tail -30 "$build/findings/$name/log.txt"
    status=1
  fi
done
exit $status
