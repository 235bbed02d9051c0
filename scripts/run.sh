#!/usr/bin/env bash
# Builds the release configuration and starts the main program Quillon.
# Arguments go to it (a project file to open).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh
export CCACHE_BASEDIR="$root"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
exec build/release/apps/quillon/quillon "$@"
