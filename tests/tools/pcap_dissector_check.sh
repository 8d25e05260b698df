#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# ravctl --pcap against the station simulator, then the Wireshark dissector on
# the recordings: every 0x8912 frame is recognised and named, nothing is
# malformed or an expert error, and the decoded fields are the values sent
# (parameter ids, MMV 1 bodies as vector + ciphertext, the upgrade's sections,
# block numbers and block lengths).
#
#   pcap_dissector_check.sh RAVCTL SIMULATOR DISSECTOR.lua   (as root)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
ravctl=${1:?usage: $0 RAVCTL SIMULATOR DISSECTOR}
sim=${2:?usage: $0 RAVCTL SIMULATOR DISSECTOR}
lua=${3:?usage: $0 RAVCTL SIMULATOR DISSECTOR}
netns_run=${RAVLINK_NETNS_RUN:-$root/scripts/netns-run.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sta=02:00:00:00:0D:01
cat >"$work/stations.cfg" <<CFG
restart_silence_ms = 200
[station]
mac = $sta
kind = 1
text = pcap station
firmware = V0.2.0.5RD200v2-NA-SIM
upgraded_firmware = V0.2.0.9RD200v2-NA-SIM
CFG

# Files of 2 full blocks + 76 bytes, exactly 1 block, and 10 bytes: the last
# block is short, empty, or the only one.
head -c 1100 /dev/urandom >"$work/fw.bin"
head -c 512 /dev/urandom >"$work/bin.bin"
head -c 10 /dev/urandom >"$work/param.bin"

# The ravctl runs, each recording its own file.
cat >"$work/host.sh" <<HOST
set -eu
r() { name=\$1; shift; "$ravctl" --pcap "$work/\$name.pcap" "\$@" >"$work/\$name.out"; }
r discover discover --time 300
r get2 get-param $sta 75
r info info $sta
r set2 set-param $sta 122 --size 4 0x00400000
r get1 --mmv 1 get-param $sta 122
r set1 --mmv 1 set-param $sta 73 --size 1 1 2 3 4 5 6 7
r upgrade upgrade $sta --firmware "$work/fw.bin" --bin "$work/bin.bin" --param "$work/param.bin" --force --wait 20000
HOST
"$netns_run" \
  --station "exec '$sim' --config '$work/stations.cfg' --ready-file '$work/ready'" \
  --ready-file "$work/ready" -- bash "$work/host.sh"

fail=0
bad() { echo "pcap_dissector_check: $*" >&2; fail=1; }
ts() { tshark -X "lua_script:$lua" -r "$@" 2>"$work/tshark.err"; }
# One line per 0x8912 frame: fields separated by '|', lists by ','.
fields() {
  local file=$1; shift
  local args=()
  for f in "$@"; do args+=(-e "$f"); done
  ts "$file" -Y 'eth.type == 0x8912' -T fields -E separator='|' -E aggregator=',' "${args[@]}"
}

for name in discover get2 info set2 get1 set1 upgrade; do
  file=$work/$name.pcap
  [ -s "$file" ] || { bad "$name: no recording"; continue; }
  total=$(ts "$file" -Y 'eth.type == 0x8912' | wc -l)
  [ "$total" -gt 0 ] || bad "$name: no 0x8912 frame recorded"
  unknown=$(ts "$file" -Y 'eth.type == 0x8912 && !ravlink' | wc -l)
  [ "$unknown" -eq 0 ] || bad "$name: $unknown 0x8912 frame(s) not dissected"
  unnamed=$(fields "$file" ravlink.message | grep -c '^0x' || true)
  [ "$unnamed" -eq 0 ] || bad "$name: $unnamed frame(s) with an MMTYPE missing from the catalogue"
  errors=$(ts "$file" -Y '_ws.malformed || _ws.expert.severity >= "warning"' | wc -l)
  if [ "$errors" -ne 0 ]; then
    ts "$file" -Y '_ws.malformed || _ws.expert.severity >= "warning"' -V >&2 || true
    bad "$name: $errors frame(s) malformed or with expert warnings/errors"
  fi
  # The dissector's Lua errors land on standard error.
  if grep -v '^Running as user' "$work/tshark.err" | grep . >/dev/null; then
    cat "$work/tshark.err" >&2
    bad "$name: tshark reported errors"
  fi
  echo "$name: $total frames dissected"
done

# Discovery: the request and the reply with the station's text and kind.
fields "$work/discover.pcap" ravlink.message | grep -x DISCOVERY.REQ >/dev/null || bad "discover: no DISCOVERY.REQ"
fields "$work/discover.pcap" ravlink.message ravlink.discovery.text ravlink.discovery.kind |
  grep -qx 'DISCOVERY.CNF|pcap station|1' || bad "discover: reply text/kind not decoded"

# MMV 2: message ids and decoded bodies.
expect_line() {  # expect_line FILE PATTERN WHAT FIELDS...
  local file=$1 pattern=$2 what=$3; shift 3
  fields "$work/$file.pcap" "$@" | grep -xE "$pattern" >/dev/null || bad "$file: $what"
}
expect_line get2 'APFW_GET_PARAM\.REQ\|2\|[0-9]+\|75' "GET_PARAM.REQ of parameter 75 at MMV 2" \
  ravlink.message ravlink.mmv ravlink.msgid ravlink.param.id
expect_line get2 'APFW_GET_PARAM\.CNF\|2\|1\|64' "GET_PARAM.CNF with 64 one-byte values" \
  ravlink.message ravlink.mmv ravlink.param.value_size ravlink.param.count
expect_line info "APCM_NW_INFO\\.REQ\\|2\\|[0-9]+\\|[0-9]+" "NW_INFO.REQ at MMV 2" \
  ravlink.message ravlink.mmv ravlink.nwinfo.arg ravlink.nwinfo.kind
expect_line info "APCM_NW_INFO\\.CNF\\|2\\|1\\|${sta,,}" "NW_INFO.CNF with one network whose CCo is the station" \
  ravlink.message ravlink.mmv ravlink.nwinfo.count ravlink.nwinfo.cco
expect_line set2 'APFW_SET_PARAM\.REQ\|2\|122\|4\|1\|0x00400000' "SET_PARAM.REQ 122 = 0x00400000" \
  ravlink.message ravlink.mmv ravlink.param.id ravlink.param.value_size ravlink.param.count ravlink.param.value
expect_line set2 'APFW_SET_PARAM\.CNF\|2\|0' "SET_PARAM.CNF result 0" \
  ravlink.message ravlink.mmv ravlink.result

# MMV 1: the vendor bodies are vector + ciphertext, never decoded fields.
for name in get1 set1; do
  plain=$(fields "$work/$name.pcap" ravlink.message ravlink.mmv ravlink.param.id ravlink.iv ravlink.ciphertext |
    awk -F'|' '$1 ~ /_PARAM\./ && ($2 != 1 || $3 != "" || length($4) != 32 || length($5) % 32 != 0 || $5 == "")' | wc -l)
  [ "$plain" -eq 0 ] || bad "$name: $plain MMV 1 frame(s) not shown as IV + ciphertext"
  fields "$work/$name.pcap" ravlink.message ravlink.mmv | grep -x 'APFW_[GS]ET_PARAM.CNF|1' >/dev/null ||
    bad "$name: no MMV 1 confirmation"
done

# The upgrade: reads and writes of the kept settings, a restart, and three
# sections sent in order with consecutive block numbers and the right lengths.
up=upgrade
for m in APFW_GET_PARAM.REQ APFW_SET_PARAM.REQ APCM_STA_RESTART.REQ APCM_STA_RESTART.CNF APFW_UPGRADE.CNF; do
  fields "$work/$up.pcap" ravlink.message | grep -x "$m" >/dev/null || bad "$up: no $m"
done
fields "$work/$up.pcap" ravlink.message ravlink.param.id | awk -F'|' '$1 == "APFW_GET_PARAM.REQ" {print $2}' |
  sort -un | tr '\n' ' ' | grep '73 74 75 122' >/dev/null || bad "$up: settings 73 74 75 122 not read"
# Requests in order, repeats (retransmissions) folded.
fields "$work/$up.pcap" ravlink.message ravlink.upgrade.opcode ravlink.upgrade.section ravlink.upgrade.block ravlink.upgrade.length |
  awk -F'|' '$1 == "APFW_UPGRADE.REQ" { if ($2 == 2) print "start " $3; else print $4 ":" $5 }' | uniq |
  tr '\n' ' ' >"$work/upgrade.seq"
want='start binimage 1:512 2:512 3:76 start microcode 1:512 2:0 start paramconfig00 1:10 '
[ "$(cat "$work/upgrade.seq")" = "$want" ] ||
  bad "$up: transfer sequence '$(cat "$work/upgrade.seq")', expected '$want'"
# Every block confirmed as accepted, with the number it was sent with.
fields "$work/$up.pcap" ravlink.message ravlink.upgrade.opcode | awk -F'|' '$1 == "APFW_UPGRADE.CNF" && $2 != 3' |
  grep -q . && bad "$up: a block was not accepted"

[ $fail -eq 0 ] && echo "pcap_dissector_check: every recording dissected as sent"
exit $fail
