#!/usr/bin/env bash
# Configures and builds both trees: <root>/win32 (MinGW, i686) and <root>/native
# (clang, ASan + UBSan). Usage: tools/build.sh [build-root]  (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-$here/build}
mkdir -p "$root"
root=$(cd "$root" && pwd)
jobs=$(nproc)

if [ ! -f "$root/win32/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$root/win32" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" >/dev/null
fi
cmake --build "$root/win32" -j "$jobs"

if [ ! -f "$root/native/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$root/native" -DCMAKE_BUILD_TYPE=Debug \
        -DSKYWEAVE_WIN32_DIR="$root/win32" >/dev/null
fi
cmake --build "$root/native" -j "$jobs"
