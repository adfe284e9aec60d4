#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds both trees, then runs
# the Win32 tests under Wine and the native tests, in a fresh Wine prefix of
# this run's own, inside a loopback-only network namespace where allowed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${SKYWEAVE_BUILD:-$here/build}

"$here/tools/setup.sh"
"$here/tools/build.sh" "$root"

prefix=$root/wine-test
rm -rf "$prefix"
# the host folders the end-to-end tests make, fresh for every run
export SKYWEAVE_TEST_TMP=$root/test-tmp
rm -rf "$SKYWEAVE_TEST_TMP"
mkdir -p "$SKYWEAVE_TEST_TMP"
jobs=${SKYWEAVE_TEST_JOBS:-4}
"$here/tools/with-wine.sh" "$prefix" bash -c '
  set -u
  rc=0
  echo "== Win32 tests (under Wine)"
  ctest --test-dir "$1/win32" --output-on-failure -j "$2" || rc=1
  echo "== native tests"
  ctest --test-dir "$1/native" --output-on-failure -j "$2" || rc=1
  exit $rc
' run-tests "$root" "$jobs"
