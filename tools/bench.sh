#!/usr/bin/env bash
# Every benchmark in one run, printed as one table of ratios: position
# latency (non-blocking Interval 20 and 5, blocking) against the pace the
# settings impose, the IPC exchange cost, processor time against the host
# without the module, the datagram rate at Interval 0 against a bare send
# loop, and smooth following (Smoothing 1) on the tour flight. Installs what is
# missing, builds, runs in a Wine prefix of its own on loopback only. Not part
# of the test suite; nothing here asserts a time.
#   tools/bench.sh [--latency-seconds 30] [--cpu-seconds 60] [--rate-seconds 10]
#                  [--smooth-seconds 150] [--smooth-flight-periods 20,1]
#                  [--only latency|ipc|cpu|rate|smooth]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${SKYWEAVE_BUILD:-$here/build}
out=$root/bench-out

"$here/tools/setup.sh"
"$here/tools/build.sh" "$root"

rm -rf "$out"
mkdir -p "$out"
prefix=$root/wine-bench
rm -rf "$prefix"
trap 'rm -rf "$prefix"' EXIT
SKYWEAVE_WIN32_DIR=$root/win32 "$here/tools/with-wine.sh" "$prefix" \
  "$root/native/bench/skyweave_bench" --out "$out" "$@"
