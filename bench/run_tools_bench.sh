#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Whole-process times of `ravctl discover` and `ravctl get-param` against
# three simulated stations, and the wake-ups of an idle `ravctl monitor
# --interval 10` and network window between their polls (read from /proc),
# inside the namespace harness (as root: it creates network namespaces).
#
#   bench/run_tools_bench.sh [BUILD_DIR] [OTHER_RAVCTL_DIR]
#
# OTHER_RAVCTL_DIR: a directory holding another ravctl and its libravlink.so
# (an older build, say), measured in turn with this build's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = "--inside" ]; then
  shift
  build=$1 other=${2:-}
  cfg=$(mktemp -d /tmp/ravlink-tools-bench-XXXXXX)
  trap 'kill "$sim" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$cfg"' EXIT
  {
    for i in 1 2 3; do
      printf '[station]\nmac = 02:00:00:00:00:0%d\nkind = %d\ntei = %d\ncco = 02:00:00:00:00:02\nname = Station %d\n' \
        "$i" "$([ "$i" = 1 ] && echo 1 || echo 2)" "$i" "$i"
      printf 'rate.02:00:00:00:00:0%d = 100 90\n' $(( i % 3 + 1 ))
    done
  } >"$cfg/stations.cfg"
  ip netns exec "$RAVLINK_STA_NETNS" "$build/sim/ravlink-stationsim" --config "$cfg/stations.cfg" \
    --interface rvs0 --ready-file "$cfg/ready" >"$cfg/sim.log" 2>&1 &
  sim=$!
  for _ in $(seq 100); do [ -e "$cfg/ready" ] && break; sleep 0.1; done

  # median wall time in ms of 7 runs of "$@"
  wall() {
    local times=() t0 t1
    for _ in 1 2 3 4 5 6 7; do
      t0=$(date +%s%N)
      "$@" >/dev/null 2>&1 || true
      t1=$(date +%s%N)
      times+=($(( (t1 - t0) / 1000000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 4p
  }
  # context switches of every thread of PID so far
  switches() {
    cat /proc/"$1"/task/*/status 2>/dev/null |
      awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n + 0 }'
  }
  idle_wakeups() {  # RAVCTL [env...]: switches per second between two polls
    local out pid a b
    out=$(mktemp)
    "$@" monitor --interval 10 --time 500 >"$out" 2>/dev/null &
    pid=$!
    for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.1; done
    sleep 1
    a=$(switches "$pid")
    sleep 8
    b=$(switches "$pid")
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -f "$out"
    awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (b - a) / 8 }'
  }

  echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
  this="$build/tools/ravctl/ravctl"
  runs=("this build:$this:")
  [ -n "$other" ] && runs+=("other build:$other/ravctl:$other")
  for r in "${runs[@]}"; do
    IFS=: read -r name bin lib <<<"$r"
    # env execs the program: the monitor's process id is ravctl's own.
    cmd=(env "LD_LIBRARY_PATH=$lib" "$bin")
    d=$(wall "${cmd[@]}" discover)
    g=$(wall "${cmd[@]}" get-param 02:00:00:00:00:01 75)
    w=$(idle_wakeups "${cmd[@]}")
    printf '%-12s ravctl discover (3 stations) %5d ms   ravctl get-param %5d ms   monitor --interval 10 idle: %s wake-ups/s\n' \
      "$name" "$d" "$g" "$w"
  done
  # The network window (when built), offscreen, at a 10 s interval: every
  # thread's switches between its polls (it polls at once and every 10 s).
  win="$build/netwin/ravlink-network"
  if [ -x "$win" ]; then
    QT_QPA_PLATFORM=offscreen "$win" --interval 10 >/dev/null 2>&1 &
    pid=$!
    sleep 11
    a=$(switches "$pid")
    sleep 7
    b=$(switches "$pid")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v a="$a" -v b="$b" 'BEGIN { printf "ravlink-network --interval 10 idle: %.2f wake-ups/s between polls\n", (b - a) / 7 }'
  fi
  echo "targets: discover under 400 ms; get-param under half the older build's; at most 1 wake-up/s between polls"
  echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
  exit 0
fi

build=$(cd "${1:-$root/build}" && pwd)
other=${2:-}
[ -z "$other" ] || other=$(cd "$other" && pwd)
cmake --build "$build" --target ravctl ravlink-stationsim -j2 >/dev/null
exec "$root/scripts/netns-run.sh" -- "$0" --inside "$build" "$other"
