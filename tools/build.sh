#!/usr/bin/env bash
# Configures and builds both trees: <root>/win32 (MinGW, i686) and <root>/native
# (clang, ASan + UBSan), and the two DLLs of the Release tree <root>/release-win32
# as tools/dist.sh builds them (no test hooks), which the suite checks too.
# Usage: tools/build.sh [build-root]  (default: build)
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

# configured every time, as tools/dist.sh does, so that it never has the hooks
cmake -S "$here" -B "$root/release-win32" -DCMAKE_BUILD_TYPE=Release -DSKYWEAVE_TEST_HOOKS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$root/release-win32" -j "$jobs" --target skyweavemod skyweavedata

if [ ! -f "$root/native/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$root/native" -DCMAKE_BUILD_TYPE=Debug \
        -DSKYWEAVE_WIN32_DIR="$root/win32" >/dev/null
fi
cmake --build "$root/native" -j "$jobs"
