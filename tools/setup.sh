#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Skyweave:
# the MinGW-w64 cross compiler, Wine (32-bit), clang with libFuzzer, GoogleTest,
# CMake and gnuplot; Xvfb, xwd and xdotool for the pictures of the dialogs (tools/screens.sh).
# Quick when everything is already present.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in cmake make g++ clang libclang-rt-14-dev googletest libgtest-dev \
         g++-mingw-w64-i686-posix wine wine32:i386 wine64 iproute2 gnuplot-nox zip \
         python3 xvfb x11-apps xdotool; do
  have_pkg "$p" || need+=("$p")
done

if [ ${#need[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${need[*]} (run as root to install them)" >&2
  exit 1
fi

echo "setup: installing ${need[*]}"
echo "setup: this takes about a minute when Wine is among them"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${need[@]}"
echo "setup: done"
