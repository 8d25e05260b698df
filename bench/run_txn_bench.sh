#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds and runs the transaction benchmark (library and floor in turn, a
# flood, a full network's discovery) inside the namespace harness (as root:
# it creates network namespaces).
#
#   bench/run_txn_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" --target txn_bench flood_station ravlink-stationsim -j2 >/dev/null
RAVLINK_SIM="$build/sim/ravlink-stationsim" RAVLINK_FLOOD="$build/bench/flood_station" \
  exec "$root/scripts/netns-run.sh" -- "$build/bench/txn_bench"
