#!/usr/bin/env bash
# Builds the engine and runs the demo game in a window (headless when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default -DQM_BUILD_TESTS=OFF
cmake --build --preset default -j "$(nproc)"
# The game logs what its objects do; show it on the terminal.
exec build/default/bin/quillmere --log /dev/stdout build/default/examples/demo "$@"
