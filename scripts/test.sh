#!/usr/bin/env bash
# Builds everything and runs every test, as many at a time as the machine has cores; then the
# threaded tests under ThreadSanitizer and a short run of every fuzz target (scripts/tsan.sh,
# scripts/fuzz.sh). Under CI (CI=true) warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run tests
jobs=$(nproc)
werror=OFF
if [ "${CI:-}" = true ]; then werror=ON; fi
cmake --preset default -DQM_WERROR="$werror"
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"
scripts/tsan.sh
scripts/fuzz.sh
