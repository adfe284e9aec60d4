#!/usr/bin/env bash
# Soak: one server and three clients with every data group on, a weather
# change every minute (by default), for as long as asked; then checks that no
# exchange left its atom or mapping behind, that the hosts' descriptors,
# threads and memory stayed flat, and that every host still answers. Builds
# what is missing and runs in a Wine prefix of its own on loopback only.
#   tools/soak.sh [seconds (3600)] [weather-every-seconds (60)]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${SKYWEAVE_BUILD:-$here/build}
seconds=${1:-3600}
every=${2:-60}

"$here/tools/setup.sh"
"$here/tools/build.sh" "$root"

prefix=$root/wine-soak
rm -rf "$prefix"
trap 'rm -rf "$prefix"' EXIT
report=$root/soak-report.txt
rm -f "$report"
set +e
SKYWEAVE_WIN32_DIR=$root/win32 SKYWEAVE_SOAK_SECONDS=$seconds SKYWEAVE_SOAK_WEATHER_EVERY=$every \
SKYWEAVE_SOAK_REPORT=$report \
  "$here/tools/with-wine.sh" "$prefix" "$root/native/tests/soak/soak_e2e_test"
rc=$?
set -e
echo
echo "soak: ${seconds} s, weather change every ${every} s"
[ -f "$report" ] && cat "$report"
exit $rc
