#!/usr/bin/env bash
# Builds the threaded tests with ThreadSanitizer and runs them (the CTest label "threads").
# Reports are fatal; the only suppressions are those of tests/tsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target qm_threaded_tests
ctest --preset tsan -j "$jobs"
