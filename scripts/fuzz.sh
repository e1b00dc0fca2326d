#!/usr/bin/env bash
# Builds the libFuzzer targets with the distribution's clang and runs each one on its seed
# corpus for FUZZ_SECONDS seconds (30 by default). New inputs go to a scratch folder, so the
# corpus in the tree stays as it is; a crash, leak or timeout fails the script and leaves its
# input in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
seconds=${FUZZ_SECONDS:-30}
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_FUZZ=ON \
  -DQM_BUILD_TESTS=OFF >/dev/null
targets=()
for dir in fuzz/*/; do
  name=$(basename "$dir")
  [ -f "$dir/CMakeLists.txt" ] && targets+=("$name")
done
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"
findings="$PWD/$build/findings"
mkdir -p "$findings"
for name in "${targets[@]}"; do
  scratch=$(mktemp -d)
  echo "== fuzz_$name: ${seconds}s"
  # Some harnesses change the current folder: every path given is absolute.
  if ! "$build/fuzz/$name/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/${name}-" "$scratch" "$PWD/fuzz/$name/corpus" 2>"$findings/$name.log"; then
    tail -n 60 "$findings/$name.log"
    rm -rf "$scratch"
    echo "fuzz_$name found a fault; its input is in $findings" >&2
    exit 1
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$findings/$name.log" | tail -n 2 || true
  rm -rf "$scratch"
done
