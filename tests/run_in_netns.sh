#!/bin/sh
# Runs a test command inside a private network namespace of its own, with a small test network:
# lo up (multicast on, a 224.0.0.0/4 route), and two veth links named like a real and a tunnel
# interface (eth7 192.0.2.1/24, utun3 198.51.100.1/24; their peers veth7 and veth3). Nothing
# sent in there reaches the machine's own network. Exits 77 (skipped) where no namespace can be
# made.
set -eu
if [ "${1:-}" != "--inside" ]; then
  if ! unshare -n true 2>/dev/null || ! command -v ip >/dev/null 2>&1; then
    echo "run_in_netns: cannot create a network namespace here; skipped" >&2
    exit 77
  fi
  PLUMQUILL_OUTER_NETNS="$(readlink /proc/self/ns/net)"
  export PLUMQUILL_OUTER_NETNS
  exec unshare -n sh "$0" --inside "$@"
fi
shift
# A namespace without veth support (or without the rights to add links) skips as well.
if ! { ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo \
  && ip link add eth7 type veth peer name veth7 && ip link add utun3 type veth peer name veth3 \
  && ip addr add 192.0.2.1/24 dev eth7 && ip addr add 198.51.100.1/24 dev utun3 \
  && ip link set eth7 up && ip link set veth7 up && ip link set utun3 up && ip link set veth3 up; }; then
  echo "run_in_netns: the test network could not be set up here; skipped" >&2
  exit 77
fi
unset DISPLAY
exec "$@"
