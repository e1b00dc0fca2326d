#!/usr/bin/env bash
# Builds the engine and runs the demo game in a window (headless when there is no display).
# The game's log goes to stdout after the build output, so `scripts/demo.sh > demo.out` keeps both.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake --preset default -DQM_BUILD_TESTS=OFF
cmake --build --preset default -j "$(nproc)"
exec build/default/bin/quillmere --log - build/default/examples/demo "$@"
