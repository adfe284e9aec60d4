#!/usr/bin/env bash
# Builds dist/skyweave-win32.zip: the two files for the simulator's modules
# folder, sample server and client INIs for the three ways to reach the
# clients (broadcast: server.ini and client.ini; a multicast group:
# multicast-*.ini; a list of clients: unicast-*.ini), and the installation
# text, and in screens/ the pictures of the menu and the dialogs
# (tools/screens.sh makes them). The DLLs come from a Release tree of its own,
# <build-root>/release-win32, apart from the trees tools/build.sh makes for
# the tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${SKYWEAVE_BUILD:-$here/build}
tree=$root/release-win32
"$here/tools/setup.sh"
# configured every time, so that an older tree also loses the test hooks
cmake -S "$here" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DSKYWEAVE_TEST_HOOKS=OFF \
      -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$tree" -j "$(nproc)" --target skyweavemod skyweavedata
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/skyweave/modules"
cp "$tree/modules/skyweavemod.dll" "$tree/modules/skyweavedata.ext" "$stage/skyweave/modules/"
i686-w64-mingw32-strip "$stage/skyweave/modules/"*
for f in server client multicast-server multicast-client unicast-server unicast-client; do
  cp "$here/tools/dist/$f.ini" "$stage/skyweave/"
done
mkdir -p "$stage/skyweave/screens"
cp "$here/tools/dist/screens/"*.png "$stage/skyweave/screens/"
sed 's/$/\r/' "$here/tools/dist/INSTALL.txt" > "$stage/skyweave/INSTALL.txt"
mkdir -p "$here/dist"
rm -f "$here/dist/skyweave-win32.zip"
(cd "$stage" && zip -qr "$here/dist/skyweave-win32.zip" skyweave)
echo "dist: $here/dist/skyweave-win32.zip"
unzip -l "$here/dist/skyweave-win32.zip"
