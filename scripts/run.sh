#!/usr/bin/env bash
# Builds the release configuration and starts the main program. Until the
# programs exist this builds the libraries and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
./scripts/install-deps.sh
export CCACHE_BASEDIR="$root"
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
echo "No program is built yet: the libraries under build/release are all there is."
