#!/usr/bin/env bash
# Compares what the DLLs of an earlier revision and of this tree do: the wire
# bytes of a server cycle and the settings files Config... OK writes
# (tools/behaviour/behaviour_capture.cpp). For changes that must not change
# behaviour, such as a restructuring.
#   tools/behaviour.sh REVISION [build-root]
# Builds both trees of this checkout (build-root, default build), the Win32 tree
# of REVISION from `git archive` (build-root/behaviour/REVISION), captures from
# each under Wine (loopback only), and prints whether the files are identical.
# Exit status 0 only when they are.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ]; then
  echo "usage: tools/behaviour.sh REVISION [build-root]" >&2
  exit 2
fi
rev=$1
root=${2:-${SKYWEAVE_BUILD:-$here/build}}
mkdir -p "$root"
root=$(cd "$root" && pwd)

"$here/tools/setup.sh"
"$here/tools/build.sh" "$root"

name=$(git -C "$here" rev-parse --short "$rev")
old=$root/behaviour/$name
if [ ! -f "$old/win32/modules/skyweavemod.dll" ]; then
  rm -rf "$old/src"
  mkdir -p "$old/src"
  git -C "$here" archive "$rev" | tar -x -C "$old/src"
  cmake -S "$old/src" -B "$old/win32" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$old/src/cmake/mingw-i686.cmake" >/dev/null
  cmake --build "$old/win32" -j "$(nproc)" --target skyweavemod skyweavedata ipcserver simhost
fi

capture=$root/native/tools/behaviour/skyweave_behaviour_capture
out=$root/behaviour/out
rm -rf "$out"
mkdir -p "$out"
export SKYWEAVE_TEST_TMP=$out/hosts
"$here/tools/with-wine.sh" "$root/behaviour/wine" bash -c '
  set -e
  SKYWEAVE_WIN32_DIR=$2 "$1" --out "$4/before"
  SKYWEAVE_WIN32_DIR=$3 "$1" --out "$4/after"
' capture "$capture" "$old/win32" "$root/win32" "$out"

echo "== $name (before) against this tree (after)"
(cd "$out" && for f in before/*; do
  f=${f#before/}
  printf '%-18s %s  %s\n' "$f" "$(sha256sum < "before/$f" | cut -c1-16)" "$(sha256sum < "after/$f" | cut -c1-16)"
done)
if diff -r "$out/before" "$out/after"; then
  echo "identical"
else
  echo "DIFFERENT" >&2
  exit 1
fi
