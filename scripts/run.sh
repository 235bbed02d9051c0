#!/usr/bin/env bash
# Builds the release configuration and starts the most complete program: the
# message monitor Pellow, until the main program exists. Arguments go to it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh
export CCACHE_BASEDIR="$root"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
exec build/release/apps/pellow/pellow "$@"
