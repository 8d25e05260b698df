#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Upgrades three simulated stations (remote, CCo, local) with
# upgrade_utility --auto inside private network namespaces, prints the summary
# and each station's firmware and settings before and after, and saves a PNG
# of every page into demo-output/ (or $RAVLINK_DEMO_OUTPUT); then a second run
# with one package missing and one station refusing shows the list page's
# skipped station and the summary's Details. After the upgrades, in a fresh
# pair of namespaces, the home network of sim/network-example.cfg: `ravctl
# network` prints its table, and ravlink-network saves its map, rate matrix,
# live chart and a tone map (network-map.png, network-matrix.png,
# network-rates.png, network-tonemap.png).
#
#   scripts/demo.sh BUILD_DIR     (as root; BUILD_DIR holds a built tree)
#
# Exit status 0 only when every station was upgraded and kept its settings,
# the network table lists every station and the map was saved.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
out=${RAVLINK_DEMO_OUTPUT:-$root/demo-output}

for f in "$build/sim/ravlink-stationsim" "$build/wizard/upgrade_utility" \
         "$build/tools/ravctl/ravctl" "$build/netwin/ravlink-network"; do
  if [ ! -x "$f" ]; then
    echo "$0: $f is missing; build first (cmake -S . -B build && cmake --build build)" >&2
    exit 2
  fi
done
for tool in python3 7z; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done

status=0
"$root/scripts/netns-run.sh" -- \
  python3 "$root/scripts/demo.py" --build "$build" --out "$out" || status=$?
# The upgrade's stations have a network key each; the network views want a
# network as at home, so they get a simulator and namespaces of their own.
"$root/scripts/netns-run.sh" -- \
  python3 "$root/scripts/demo.py" --build "$build" --out "$out" \
  --network "$root/sim/network-example.cfg" || status=$((status ? status : $?))
exit "$status"
