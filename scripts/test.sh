#!/usr/bin/env bash
# Builds everything and runs every test; then the threaded tests under ThreadSanitizer and a
# short run of every fuzz target (scripts/tsan.sh, scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
scripts/tsan.sh
scripts/fuzz.sh
