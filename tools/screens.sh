#!/usr/bin/env bash
# Pictures of the "&Skyweave" menu, the configuration dialog and the date/time
# dialog, as PNG files (by default into tools/dist/screens/, which the README
# shows and tools/dist.sh ships). A stand-in server host runs under Wine with
# the X11 driver on a display of its own (Xvfb), in the loopback-only network
# namespace of tools/with-wine.sh; tools/screens/screens.py drives it.
#   tools/screens.sh [out-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${SKYWEAVE_BUILD:-$here/build}
out=${1:-$here/tools/dist/screens}
mkdir -p "$out"
out=$(cd "$out" && pwd)

"$here/tools/setup.sh"
"$here/tools/build.sh" "$root"
"$here/tools/with-wine.sh" "$root/wine-screens" \
  python3 "$here/tools/screens/screens.py" make --win32 "$root/win32" --out "$out" --work "$root/screens"
