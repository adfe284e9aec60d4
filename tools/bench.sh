#!/usr/bin/env bash
# Every benchmark in one run, printed as one table of ratios: position
# latency (non-blocking Interval 20 and 5, blocking; each also with LogFile=1)
# against the pace the settings impose, the IPC exchange cost, processor time
# against reference loops that make only the calls the design requires (the
# process alone and with its own wineserver), the datagram rate at Interval 0
# against the rate loop, heap allocations per datagram, the hold latency, the
# ways a worker can sleep, smooth following (Smoothing 1) on the tour
# flight, weather refreshes (WeatherRefresh), the rig key (RigKey) and the rig status (RigStatus,
# 16 clients reporting). Installs what is missing,
# builds, runs in a Wine prefix of its own on loopback only; the subjects that count their wineserver
# get prefixes of their own next to it. Not part of the test suite; nothing
# here asserts a time.
#   tools/bench.sh [--latency-seconds 30] [--cpu-seconds 60] [--rate-seconds 10]
#                  [--alloc-seconds 20] [--sleep-seconds 20] [--rounds 3] [--holds 300]
#                  [--smooth-seconds 150] [--smooth-flight-periods 20,1]
#                  [--smooth-timer-models off,on,coarse]
#                  [--only latency|ipc|cpu|rate|alloc|hold|sleep|smooth|smooth-cpu|weather|key|status]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${SKYWEAVE_BUILD:-$here/build}
mkdir -p "$root"
root=$(cd "$root" && pwd)   # the hosts run in folders of their own: every path whole
out=$root/bench-out

"$here/tools/setup.sh"
"$here/tools/build.sh" "$root"

rm -rf "$out"
mkdir -p "$out"
prefix=$root/wine-bench
own=$root/wine-bench-own
rm -rf "$prefix" "$own"
# the bench ends the wineservers of its own prefixes; this is for a run cut short
end_own() {
  for p in "$own"/*/; do
    if [ -d "$p" ]; then
      WINEPREFIX=${p%/} wineserver -k </dev/null >/dev/null 2>&1 || true   # gone already
    fi
  done
  rm -rf "$prefix" "$own"
}
trap end_own EXIT
SKYWEAVE_WIN32_DIR=$root/win32 "$here/tools/with-wine.sh" "$prefix" \
  "$root/native/bench/skyweave_bench" --out "$out" --prefixes "$own" "$@"
