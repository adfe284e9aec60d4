#!/usr/bin/env bash
# The main job: one server and several clients (3 by default) fly one flight
# on this machine, shown live, with a picture at the end. Installs what is
# missing, builds, makes a Wine prefix of its own, keeps every datagram on
# loopback, and cleans up after itself.
#   tools/demo.sh [--clients N] [--seconds S] [--interval MS] [--multicast | --unicast]
#                 [--smoothing] [--rig-status] [--late-client] [--keep]
# --late-client flies the flight twice, each time with one more client started
# 20 s late (Autostart 1) after the weather changed: first without
# WeatherRefresh, then with WeatherRefresh=10 on every PC, and says for each
# run whether that client's weather matches the server's.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${SKYWEAVE_BUILD:-$here/build}
out=$root/demo

"$here/tools/setup.sh"
"$here/tools/build.sh" "$root"

late=0
for a in "$@"; do
  if [ "$a" = --late-client ]; then late=1; fi
done

rm -rf "$out"
mkdir -p "$out"
prefix=$root/wine-demo
rm -rf "$prefix"
trap 'rm -rf "$prefix"' EXIT
demo=$root/native/tools/demo/skyweave_demo
if [ "$late" = 0 ]; then
  "$here/tools/with-wine.sh" "$prefix" "$demo" --out "$out" "$@"
  exit
fi
rc=0
for refresh in 0 10; do
  echo "== the flight with a late client, WeatherRefresh $refresh"
  "$here/tools/with-wine.sh" "$prefix" "$demo" --out "$out/refresh-$refresh" \
    --weather-refresh "$refresh" "$@" | tee "$out/refresh-$refresh.txt" || rc=1
done
echo
echo "The late client, in both runs:"
for refresh in 0 10; do
  line=$(grep -m1 '^  late ' "$out/refresh-$refresh.txt" || echo "  late     (no summary line)")
  echo "${line# }"
done
exit $rc
