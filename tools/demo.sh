#!/usr/bin/env bash
# The main job: one server and several clients (3 by default) fly one flight
# on this machine, shown live, with a picture at the end. Installs what is
# missing, builds, makes a Wine prefix of its own, keeps every datagram on
# loopback, and cleans up after itself.
#   tools/demo.sh [--clients N] [--seconds S] [--interval MS] [--multicast | --unicast]
#                 [--smoothing] [--rig-status] [--keep]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${SKYWEAVE_BUILD:-$here/build}
out=$root/demo

"$here/tools/setup.sh"
"$here/tools/build.sh" "$root"

rm -rf "$out"
mkdir -p "$out"
prefix=$root/wine-demo
rm -rf "$prefix"
trap 'rm -rf "$prefix"' EXIT
"$here/tools/with-wine.sh" "$prefix" "$root/native/tools/demo/skyweave_demo" --out "$out" "$@"
