#!/usr/bin/env bash
# Builds dist/skyweave-VERSION-win32.zip (VERSION from shared/version.h, such
# as 1.1.0): the two files for the simulator's modules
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
version_part() {
  sed -n "s/^#define SKYWEAVE_VERSION_$1 \([0-9][0-9]*\)\$/\1/p" "$here/shared/version.h"
}
version=$(version_part MAJOR).$(version_part MINOR).$(version_part PATCH)
case $version in
  *[0-9].*[0-9].*[0-9]) ;;
  *) echo "dist: no version in shared/version.h" >&2; exit 1 ;;
esac
archive=$here/dist/skyweave-$version-win32.zip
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
rm -f "$archive"
(cd "$stage" && zip -qr "$archive" skyweave)
echo "dist: $archive"
unzip -l "$archive"
