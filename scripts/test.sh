#!/usr/bin/env bash
# Builds everything and runs every test, as many at a time as the machine has cores.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run tests
jobs=$(nproc)
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
