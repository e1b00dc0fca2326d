#!/usr/bin/env bash
# Builds the engine and runs the demo game in a window (headless when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default -DQM_BUILD_TESTS=OFF
cmake --build --preset default -j "$(nproc)"
exec build/default/bin/quillmere build/default/examples/demo "$@"
