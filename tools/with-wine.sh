#!/usr/bin/env bash
# Runs a command with a Wine prefix of its own and no way off this machine.
#   tools/with-wine.sh <prefix-dir> <command> [args...]
# - makes the prefix if it is missing (32-bit, Graphics=null: windows without a display)
# - runs inside a network namespace that has only loopback, where the system allows
#   one; a stray send to 255.255.255.255 then stays on lo
# - in that namespace, multicast stays on loopback too (224.0.0.0/4 is routed to lo,
#   SKYWEAVE_MULTICAST=1), and 16 stand-in network cards hold the addresses
#   127.0.1.1 to 127.0.1.16, each one end of a veth pair whose other end is in the
#   same namespace and leads nowhere (SKYWEAVE_CARDS=16): Wine binds a UDP socket
#   to a given address only when a card holds it (as any address, kept to that
#   card), so hosts that each have their own address need cards of their own;
#   each card is on the network 127.0.1.0/24, as a real card has a network with
#   a broadcast address of its own (127.0.1.255; route_localnet lets a card that
#   is not lo send from and to these loopback addresses)
# - starts the prefix's wineserver with its streams closed (otherwise ctest waits on
#   the pipe it inherits), and ends it when the command is done
set -uo pipefail
prefix=$1; shift
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

inner() {
  if [ -n "${SKYWEAVE_NETNS:-}" ]; then
    ip link set lo up 2>/dev/null
    # the cards hold loopback addresses: let them carry their network's
    # broadcasts (without it Linux refuses a 127.x source on a card that is
    # not lo)
    local knob
    for knob in all default; do
      echo 1 2>/dev/null >"/proc/sys/net/ipv4/conf/$knob/route_localnet"
    done
    ip route add 255.255.255.255/32 dev lo src 127.0.0.1 2>/dev/null
    if ip link set lo multicast on 2>/dev/null &&
       ip route add 224.0.0.0/4 dev lo src 127.0.0.1 2>/dev/null; then
      export SKYWEAVE_MULTICAST=1
    fi
    local n cards=0
    for n in $(seq 1 16); do
      ip link add "swcard$n" type veth peer name "swcard${n}p" 2>/dev/null &&
        ip link set "swcard$n" up && ip link set "swcard${n}p" up &&
        ip addr add "127.0.1.$n/24" dev "swcard$n" && cards=$n || break
    done
    [ "$cards" -eq 16 ] && export SKYWEAVE_CARDS=16
  fi
  if [ ! -f "$WINEPREFIX/.skyweave-ready" ]; then
    echo "wine: making prefix $WINEPREFIX" >&2
    wineboot -i </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.skyweave-ready"
  fi
  # a wineserver left over from a killed run (perhaps in a namespace that no
  # longer exists) would serve this prefix with unreachable sockets
  wineserver -k </dev/null >/dev/null 2>&1
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
  "$@"
  rc=$?
  wineserver -k </dev/null >/dev/null 2>&1
  return $rc
}

if [ -z "${SKYWEAVE_NETNS:-}" ] && [ -z "${SKYWEAVE_NO_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  export SKYWEAVE_NETNS=1
  export -f inner
  exec unshare -n bash -c 'inner "$@"' inner "$@"
fi
inner "$@"
