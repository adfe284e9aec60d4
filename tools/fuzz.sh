#!/usr/bin/env bash
# Long runs of every libFuzzer target of the native tree (every executable
# named *fuzz*), one after another, each for the given time. Each target is
# first checked to be built with AddressSanitizer and libFuzzer; a corpus per
# target is kept under <root>/fuzz/<name>/ so that later runs go on from it,
# and crash inputs land there too.
#   tools/fuzz.sh [seconds-per-target (300)] [build-root]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}
root=${2:-${SKYWEAVE_BUILD:-$here/build}}

"$here/tools/setup.sh"
"$here/tools/build.sh" "$root"

mapfile -t targets < <(find "$root/native" -type f -perm -u+x -name '*fuzz*' ! -name '*.*' | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz targets under $root/native" >&2
  exit 1
fi

rc=0
summary=()
for t in "${targets[@]}"; do
  name=$(basename "$t")
  symbols=$(nm "$t" 2>/dev/null || true)
  if ! grep -q ' __asan_init' <<<"$symbols"; then
    echo "fuzz: $name is not built with AddressSanitizer" >&2
    summary+=("$name: NOT UNDER ASAN")
    rc=1
    continue
  fi
  if ! grep -q ' LLVMFuzzerTestOneInput' <<<"$symbols"; then
    echo "fuzz: $name is not a libFuzzer target" >&2
    summary+=("$name: NOT A FUZZ TARGET")
    rc=1
    continue
  fi
  work=$root/fuzz/$name
  mkdir -p "$work/corpus"
  echo "== $name: $seconds s (ASan + libFuzzer), corpus $work/corpus"
  set +e
  (cd "$work" && ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
     "$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
     "$work/corpus" >"$work/last.log" 2>&1)
  status=$?
  set -e
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/last.log" | grep -o '[0-9]*$' || echo "?")
  if [ $status -eq 0 ]; then
    summary+=("$name: ok, $runs runs in $seconds s, corpus $(ls "$work/corpus" | wc -l) inputs")
  else
    summary+=("$name: FAILED (status $status), see $work/last.log and $work/crash-*")
    tail -30 "$work/last.log"
    rc=1
  fi
done

echo
echo "fuzz summary"
for s in "${summary[@]}"; do echo "  $s"; done
exit $rc
