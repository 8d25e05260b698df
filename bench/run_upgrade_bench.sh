#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds and runs the firmware-transfer benchmark inside the namespace
# harness (as root: it creates network namespaces).
#
#   bench/run_upgrade_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" --target upgrade_bench ravlink-stationsim -j2 >/dev/null
RAVLINK_SIM="$build/sim/ravlink-stationsim" exec "$root/scripts/netns-run.sh" -- "$build/bench/upgrade_bench"
