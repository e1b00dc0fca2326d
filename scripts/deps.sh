#!/usr/bin/env bash
# Installs what building and testing Quillmere needs on Debian 12. Idempotent: packages
# already present are not fetched again; only the distribution's package servers are used.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev liblua5.4-dev
  libsdl2-dev zlib1g-dev libpng-dev
  clang libclang-rt-14-dev
  liblua5.4-dev libpixman-1-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
