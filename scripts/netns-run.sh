#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Runs a command in a private "PC" network namespace whose only Ethernet
# adapter is rvh0, one end of a veth pair; the other end, rvs0, lives in a
# second "stations" namespace, where the powerline network would be.
#
#   netns-run.sh [--station 'SHELL CMD'] [--ready-file PATH] -- HOSTCMD [ARGS...]
#
# --station     shell command run in the stations namespace, in the background,
#               with RAVLINK_STA_IF=rvs0 (e.g. the station simulator)
# --ready-file  removed first, then waited for (at most 10 s) until the station
#               command creates PATH
#
# HOSTCMD runs in the PC namespace with RAVLINK_HOST_IF=rvh0,
# RAVLINK_PC_NETNS, RAVLINK_STA_NETNS (namespace names, usable with
# `ip netns exec` or /run/netns/NAME) and RAVLINK_IN_NETNS=1. The exit status
# is HOSTCMD's. Both namespaces are removed on every exit path.
set -euo pipefail

usage() {
  echo "usage: $0 [--station 'SHELL CMD'] [--ready-file PATH] -- HOSTCMD [ARGS...]" >&2
  exit 2
}

station_cmd=""
ready_file=""
while [ $# -gt 0 ]; do
  case "$1" in
    --station) [ $# -ge 2 ] || usage; station_cmd=$2; shift 2 ;;
    --ready-file) [ $# -ge 2 ] || usage; ready_file=$2; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ $# -ge 1 ] || usage

if [ "$(id -u)" -ne 0 ]; then
  echo "$0: must run as root (it creates network namespaces)" >&2
  exit 2
fi

pc_ns="rvl-pc-$$"
sta_ns="rvl-sta-$$"
station_pid=""
host_pid=""

stop() {  # stop PID: TERM, a grace period of 5 s, then KILL
  kill -0 "$1" 2>/dev/null || return 0
  kill -TERM "$1" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  set +e
  [ -z "$host_pid" ] || stop "$host_pid"
  [ -z "$station_pid" ] || stop "$station_pid"
  # Whatever is still running inside the namespaces would keep the
  # interfaces alive; only processes of these namespaces are touched.
  for ns in "$sta_ns" "$pc_ns"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do
      kill -KILL "$pid" 2>/dev/null || true
    done
    ip netns del "$ns" 2>/dev/null || true
  done
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Namespaces of earlier runs that were killed outright (SIGKILL leaves no
# chance to clean up): their owner's pid is part of the name.
for ns in $(ip netns list | awk '{print $1}' | grep -E '^rvl-(pc|sta)-[0-9]+$' || true); do
  kill -0 "${ns##*-}" 2>/dev/null || ip netns del "$ns" 2>/dev/null || true
done

ip netns add "$pc_ns"
ip netns add "$sta_ns"
ip link add rvh0 netns "$pc_ns" type veth peer name rvs0 netns "$sta_ns"

quiet_up() {  # quiet_up NS IF
  # No IPv6: no router/neighbour solicitations or MLD reports on the wire.
  ip netns exec "$1" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 \
    net.ipv6.conf.default.disable_ipv6=1 "net.ipv6.conf.$2.disable_ipv6=1" >/dev/null
  ip -n "$1" link set lo up
  ip -n "$1" link set "$2" up
}
quiet_up "$pc_ns" rvh0
quiet_up "$sta_ns" rvs0
# The carrier comes up a moment after both ends are up.
for _ in $(seq 50); do
  ip -n "$pc_ns" -br link show dev rvh0 | grep -q ' UP ' &&
    ip -n "$sta_ns" -br link show dev rvs0 | grep -q ' UP ' && break
  sleep 0.1
done

# A ready file left by an earlier run would announce the station at once.
[ -z "$ready_file" ] || rm -f "$ready_file"

if [ -n "$station_cmd" ]; then
  RAVLINK_STA_IF=rvs0 ip netns exec "$sta_ns" sh -c "$station_cmd" &
  station_pid=$!
fi

if [ -n "$ready_file" ]; then
  for _ in $(seq 100); do
    [ -e "$ready_file" ] && break
    if [ -n "$station_pid" ] && ! kill -0 "$station_pid" 2>/dev/null; then
      echo "$0: station command ended before $ready_file appeared" >&2
      exit 1
    fi
    sleep 0.1
  done
  if [ ! -e "$ready_file" ]; then
    echo "$0: $ready_file did not appear within 10 s" >&2
    exit 1
  fi
fi

# In the background so that INT/TERM reach the trap at once (bash runs traps
# only between commands); stdin is passed on explicitly. A private IPC
# namespace keeps the wizard's single-instance lock apart from other runs.
RAVLINK_HOST_IF=rvh0 RAVLINK_PC_NETNS="$pc_ns" RAVLINK_STA_NETNS="$sta_ns" RAVLINK_IN_NETNS=1 \
  ip netns exec "$pc_ns" unshare --ipc "$@" <&0 &
host_pid=$!
set +e
wait "$host_pid"
status=$?
set -e
host_pid=""
exit "$status"
