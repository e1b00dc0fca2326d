#!/usr/bin/env bash
# Installs the Debian 12 packages Quillmere needs, from the distribution's package servers.
#
#   scripts/deps.sh [run] [tests] [bench] [fuzz]
#
#   run    building the engine, the launcher and the tools, and running a game (the default)
#   tests  the test suite: GoogleTest, and Xvfb for the test that opens a window
#   bench  the benchmark programs and the peers they are measured against
#   fuzz   the libFuzzer build (clang and its runtime)
#
# Packages already installed are not fetched again. Without root and without sudo nothing is
# installed: the script prints the apt-get line to run and exits with 1.
set -euo pipefail

declare -A sets=(
  [run]="build-essential cmake ninja-build pkg-config libsdl2-dev libpng-dev libfreetype-dev libfontconfig-dev fonts-ipafont-gothic"
  [tests]="libgtest-dev libgmock-dev xvfb"
  [bench]="libbenchmark-dev liblua5.4-dev libpixman-1-dev zlib1g-dev"
  [fuzz]="clang libclang-rt-14-dev"
)
wanted=("$@")
((${#wanted[@]})) || wanted=(run)

packages=()
for w in "${wanted[@]}"; do
  case "$w" in
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  esac
  if [[ -z "${sets[$w]+set}" ]]; then
    echo "deps.sh: unknown set '$w' (run, tests, bench, fuzz)" >&2
    exit 2
  fi
  read -r -a more <<<"${sets[$w]}"
  packages+=("${more[@]}")
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0

install_line="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "deps.sh: these packages are missing and this user can neither install them nor use sudo." >&2
  echo "deps.sh: run this as root, then start again:" >&2
  echo "  $install_line" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
