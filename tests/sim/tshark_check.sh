#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Independent check of the simulator's HomePlug AV standard messages (0x88E1):
# the answers it sends are captured in the private namespaces and must pass
# tshark's HomePlug AV dissector without malformed frames or expert warnings.
#
#   tshark_check.sh SIMULATOR      (as root; uses scripts/netns-run.sh)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sim=${1:?usage: $0 SIMULATOR}
netns_run=${RAVLINK_NETNS_RUN:-$root/scripts/netns-run.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/stations.cfg" <<'CFG'
[station]
mac = 02:00:00:00:00:01
kind = 1
nid = 01020304050607
cco = 02:00:00:00:00:02
rate.02:00:00:00:00:02 = 180 150
[station]
mac = 02:00:00:00:00:02
nid = 01020304050607
tei = 2
[station]
mac = 02:00:00:00:00:03
tei = 3
heard = 0A0B0C0D0E0F01 7
CFG

"$netns_run" \
  --station "exec '$sim' --config '$work/stations.cfg' --ready-file '$work/ready'" \
  --ready-file "$work/ready" -- \
  python3 "$here/hpav_probe.py" rvh0 "$work/answers.pcap" \
  02:00:00:00:00:01 02:00:00:00:00:02 02:00:00:00:00:03

tshark -r "$work/answers.pcap" -V >"$work/dissected.txt" 2>/dev/null
# Two request types at two MMVs per station.
for type in CC_DISCOVER_LIST.CNF CM_NW_STATS.CNF; do
  n=$(grep -c "Type: $type" "$work/dissected.txt" || true)
  if [ "$n" -ne 6 ]; then
    echo "tshark_check: expected 6 $type frames, dissected $n" >&2
    exit 1
  fi
done
bad=$(tshark -r "$work/answers.pcap" -Y '_ws.malformed || _ws.expert.severity >= "warning"' 2>/dev/null | wc -l)
if [ "$bad" -ne 0 ]; then
  tshark -r "$work/answers.pcap" -Y '_ws.malformed || _ws.expert.severity >= "warning"' -V 2>/dev/null >&2
  echo "tshark_check: $bad frame(s) with dissector errors" >&2
  exit 1
fi
# The configured rates, as tshark reads them: station 1 towards station 2
# and, mirrored, station 2 towards station 1 (at both MMVs).
rates=$(tshark -r "$work/answers.pcap" -Y 'homeplug_av.nw_stats_cnf' -T fields -E separator=' ' \
  -e eth.src -e homeplug_av.nw_info_cnf.sta_info.da -e homeplug_av.nw_info_cnf.sta_indo.phy_dr_tx \
  -e homeplug_av.nw_info_cnf.sta_indo.phy_dr_rx 2>/dev/null | sort -u)
want=$(printf '%s\n' "02:00:00:00:00:01 02:00:00:00:00:02 180 150" "02:00:00:00:00:02 02:00:00:00:00:01 150 180" \
  "02:00:00:00:00:03   " | sort -u)
if [ "$rates" != "$want" ]; then
  printf 'tshark_check: rates dissected:\n%s\nexpected:\n%s\n' "$rates" "$want" >&2
  exit 1
fi
# Station 3 hears its own network and the configured one.
nets=$(tshark -r "$work/answers.pcap" -Y 'homeplug_av.cc_disc_list_cnf && eth.src == 02:00:00:00:00:03' -T fields \
  -e homeplug_av.cc_disc_list_cnf.net_cnt 2>/dev/null | sort -u)
if [ "$nets" != "2" ]; then
  echo "tshark_check: station 3 lists '$nets' networks, expected 2" >&2
  exit 1
fi
# Station 1 sees station 2 with a signal level and bit loading that follow
# their 180 Mbit/s (tshark shows the level in hex).
seen=$(tshark -r "$work/answers.pcap" -Y 'homeplug_av.cc_disc_list_cnf && eth.src == 02:00:00:00:00:01' -T fields \
  -E separator=' ' -E occurrence=f -e homeplug_av.cc_disc_list_cnf.sta_info.mac \
  -e homeplug_av.cc_disc_list_cnf.sta_info.sig_level -e homeplug_av.cc_disc_list_cnf.sta_info.avg_ble \
  2>/dev/null | sort -u)
if [ "$seen" != "02:00:00:00:00:02 0x01 180" ]; then
  echo "tshark_check: station 1 lists '$seen', expected '02:00:00:00:00:02 0x01 180'" >&2
  exit 1
fi
echo "tshark_check: 12 answers dissected cleanly, rates and networks as configured"
