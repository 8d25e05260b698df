#!/usr/bin/env bash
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
[station]
mac = 02:00:00:00:00:02
nid = 01020304050607
tei = 2
[station]
mac = 02:00:00:00:00:03
tei = 3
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
echo "tshark_check: 12 answers dissected cleanly"
