#!/usr/bin/env bash
# Installs the build into a fresh prefix, builds a small host program against the installed
# engine with pkg-config, and runs a game folder with it and with the installed launcher.
# Both must reach the engine: an empty game folder ends with the start failure "Sini".
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/quillmere bin/qmasm bin/qmgrp bin/qmpack include/quillmere/shell_exports.h; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
pc=$(find "$prefix" -name quillmere.pc)
[ -n "$pc" ] || { echo "no pkg-config file installed" >&2; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
for lib in libquillmere.so libquillmere-sse2.so; do
  [ -e "$libdir/$lib" ] || { echo "not installed: $lib" >&2; exit 1; }
done

cat > "$work/host.cpp" <<'HOST'
#include <shell_exports.h>
#include <cstdio>
int main(int, char** argv) {
  int result = root(1, 0, "", argv[1], 0, nullptr);
  std::printf("%08X\n", unsigned(result));
  return 0;
}
HOST
export PKG_CONFIG_PATH=$(dirname "$pc")
c++ -std=c++20 "$work/host.cpp" $(pkg-config --cflags --libs quillmere) -o "$work/host"

# A name of its own: a game of the same name running in another test would make this one
# return at once as a second instance.
game=$work/install_$$
mkdir "$game"
export QUILLMERE_BACKEND=headless
got=$(cd "$game" && LD_LIBRARY_PATH=$libdir "$work/host" "$game/$(basename "$game")" 2>/dev/null)
[ "$got" = 696E6953 ] || { echo "host program: root returned $got, expected 696E6953" >&2; exit 1; }

status=0
"$prefix/bin/quillmere" --headless "$game" 2>"$work/err" || status=$?
[ "$status" = 83 ] || { echo "installed launcher: exit $status, expected 83" >&2; cat "$work/err" >&2; exit 1; }
"$prefix/bin/quillmere" --version
