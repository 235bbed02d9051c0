#!/usr/bin/env bash
# Builds the release configuration of the main program Quillon and the
# message monitor Pellow (only those two programs and what they link), then
# starts Quillon. Arguments go to it (a project file to open).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh
export CCACHE_BASEDIR="$root"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target quillon_program pellow_program
exec build/release/apps/quillon/quillon "$@"
