#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The packages installed into a throw-away Debian 12 root, never into this
# machine's own: the debconf question answered "yes" without a prompt, then
# the ravlink group, the programs' owner, mode and capability (cap_net_raw
# alone), the capability again after reinstalling the same packages, an
# administrator's dpkg-statoverride kept, "no" taking the rights back; the
# installed programs, manual pages, pkg-config file, desktop entries and the
# Wireshark dissector (tshark loads it without -X); ravctl run by a group
# member in the namespace harness finds the simulated stations, while a
# non-member gets exit status 4 and the group hint. Purged at the end.
#
#   package_root_check.sh DEBS SIMULATOR CACHE     (as root)
#
# DEBS holds the packages (package_check.sh leaves them there). The base root
# comes from mmdebstrap with apt's configured Debian sources and is kept as a
# tarball in CACHE, one per list of dependencies.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
debs=$(cd "${1:?usage: $0 DEBS SIMULATOR CACHE}" && pwd)
sim=${2:?usage: $0 DEBS SIMULATOR CACHE}
cache=${3:?usage: $0 DEBS SIMULATOR CACHE}
fail() { echo "package_root_check: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "must run as root (chroot, namespaces)"

work=$(mktemp -d)
root=$work/root
cleanup() {
  # Nothing may stay mounted below the root before it is removed.
  if [ -d "$root" ] && ! grep -q " $root/" /proc/self/mounts; then rm -rf "$work"; fi
}
trap cleanup EXIT

shopt -s nullglob
all=("$debs"/*.deb)
[ ${#all[@]} -ge 3 ] || fail "no packages in $debs"
ours=()
for d in "${all[@]}"; do ours+=("$(dpkg-deb -f "$d" Package)"); done
has_wizard=0
for p in "${ours[@]}"; do [ "$p" = ravlink-wizard ] && has_wizard=1; done

# The packages' dependencies from Debian (first alternative), plus what the
# checks use: tshark for the dissector, pkgconf, passwd for the users.
deps=$(for d in "${all[@]}"; do dpkg-deb -f "$d" Depends Recommends; done |
  tr ',' '\n' | sed -E 's/\|.*//; s/\(.*\)//; s/^[^:]*: *//; s/ //g' | grep -v '^$' |
  grep -vxF -f <(printf '%s\n' "${ours[@]}") | sort -u | tr '\n' ',')
deps="${deps}tshark,pkgconf,passwd"
mkdir -p "$cache"
base=$cache/bookworm-$(echo "$deps" | sha256sum | cut -c1-16).tar
if [ ! -s "$base" ]; then
  echo "== mmdebstrap (once per list of dependencies): $deps"
  sources=/etc/apt/sources.list.d/debian.sources
  [ -e "$sources" ] || sources=/etc/apt/sources.list
  # tshark's question whether non-root users may capture: no.
  mmdebstrap --quiet --variant=apt --include="$deps" \
    --essential-hook='echo "wireshark-common wireshark-common/install-setuid boolean false" | chroot "$1" debconf-set-selections' \
    bookworm "${base%.tar}.part.tar" "$sources" >&2 || fail "mmdebstrap failed"
  mv "${base%.tar}.part.tar" "$base"
fi
mkdir -p "$root"
tar -C "$root" --xattrs --xattrs-include='*' -xf "$base"
mkdir -p "$root/tmp/debs"
cp "${all[@]}" "$root/tmp/debs/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

answer() {  # answer true|false: the debconf question, without a prompt
  echo "ravlink-tools ravlink-tools/members-manage-stations boolean $1" | in_root debconf-set-selections
}
answer true
in_root sh -c 'dpkg -i /tmp/debs/*.deb' >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }

programs=(/usr/bin/ravctl)
[ "$has_wizard" = 1 ] && programs+=(/usr/bin/upgrade_utility /usr/bin/ravlink-network)
# check_rights OWNER MODE CAPS PROGRAM...: stat and getcap of each.
check_rights() {
  local owner=$1 mode=$2 caps=$3 p got
  shift 3
  for p in "$@"; do
    got=$(in_root stat -c '%U:%G %a' "$p")
    [ "$got" = "$owner $mode" ] || fail "$p is $got, want $owner $mode"
    got=$(in_root getcap "$p" | awk '{print $2}')
    [ "$got" = "$caps" ] || fail "$p has capabilities '$got', want '$caps'"
  done
}
in_root getent group ravlink >/dev/null || fail "no ravlink group"
check_rights root:ravlink 754 cap_net_raw=ep "${programs[@]}"
echo "installed with the answer yes: ${programs[*]} root:ravlink 0754 cap_net_raw=ep"
# Unpacking a file again drops its capability: the postinst sets it again.
in_root sh -c 'dpkg -i /tmp/debs/ravlink-tools_*.deb /tmp/debs/ravlink-wizard_*.deb' >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "reinstalling failed"; }
check_rights root:ravlink 754 cap_net_raw=ep "${programs[@]}"
# An administrator's owner and mode stay; the capability follows the answer.
in_root dpkg-statoverride --update --add root ravlink 0750 /usr/bin/ravctl
in_root sh -c 'dpkg -i /tmp/debs/ravlink-tools_*.deb' >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "reinstalling with a statoverride failed"; }
check_rights root:ravlink 750 cap_net_raw=ep /usr/bin/ravctl
in_root dpkg-statoverride --remove /usr/bin/ravctl
# "no" takes the rights back, "yes" gives them again.
answer false
in_root dpkg-reconfigure -fnoninteractive ravlink-tools >/dev/null
check_rights root:root 755 "" "${programs[@]}"
answer true
in_root dpkg-reconfigure -fnoninteractive ravlink-tools >/dev/null
check_rights root:ravlink 754 cap_net_raw=ep "${programs[@]}"

# The installed files and programs that need no adapter.
in_root ravctl --help >/dev/null || fail "installed ravctl does not run"
in_root ravlink-stationsim --help >/dev/null || fail "installed simulator does not run"
for page in ravctl ravlink-stationsim; do
  [ -e "$root/usr/share/man/man1/$page.1.gz" ] || fail "no manual page $page(1)"
done
in_root pkg-config --modversion ravlink >/dev/null || fail "pkg-config does not find ravlink.pc"
lua=$(in_root dpkg -L ravlink-tools | grep '/wireshark/plugins/ravlink.lua$') || fail "no dissector installed"
case $lua in "$(in_root tshark -G folders 2>/dev/null | awk -F'\t+' '/^Global Lua Plugins/ {print $2}')"/*) ;;
  *) fail "dissector at $lua is outside Wireshark's Lua plugin folder" ;; esac
# One discovery request in a pcap file: tshark must dissect it without -X.
python3 - "$root/tmp/discovery.pcap" <<'PY'
import struct, sys
frame = bytes([0xFF] * 6 + [0x02, 0, 0, 0, 0, 1] + [0x89, 0x12, 0x01, 0x70, 0xA0, 0, 0, 0x00, 0x1F, 0x84, 0x01])
frame += bytes(16) + bytes(60 - len(frame) - 16)
with open(sys.argv[1], 'wb') as f:
    f.write(struct.pack('<IHHiIII', 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
    f.write(struct.pack('<IIII', 0, 0, len(frame), len(frame)))
    f.write(frame)
PY
[ "$(in_root tshark -r /tmp/discovery.pcap -T fields -e ravlink.message 2>/dev/null)" = DISCOVERY.REQ ] ||
  fail "tshark does not load the installed dissector"
if [ "$has_wizard" = 1 ]; then
  for entry in upgrade_utility ravlink-network; do
    [ -e "$root/usr/share/applications/$entry.desktop" ] || fail "no desktop entry $entry"
  done
  in_root upgrade_utility --help >/dev/null || fail "installed wizard does not run"
  in_root ravlink-network --help >/dev/null || fail "installed network window does not run"
fi

# A group member and an outsider, run in the namespace harness with the
# simulator's three stations.
in_root useradd --create-home --groups ravlink member
in_root useradd --create-home outsider
id_of() { in_root id -"$1" "$2"; }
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
nid = 01020304050607
tei = 3
CFG
cat >"$work/in-netns.sh" <<'SH'
#!/usr/bin/env bash
# In the PC namespace: the root's /proc and /sys show this namespace.
set -u
root=$1 member=$2 outsider=$3 out=$4
unshare --mount --propagation private bash -c '
  root=$1 member=$2 outsider=$3 out=$4
  mount -t proc proc "$root/proc" && mount -t sysfs sysfs "$root/sys" || exit 99
  run() { who=$1; shift; chroot --userspec="$who" --groups="${who#*:}" "$root" env -i PATH=/usr/bin:/bin HOME=/tmp "$@"; }
  run "$member" /usr/bin/ravctl discover --json >"$out/member.out" 2>"$out/member.err"
  echo $? >"$out/member.status"
  chroot --userspec="$outsider" "$root" env -i PATH=/usr/bin:/bin /usr/bin/ravctl discover \
    >"$out/outsider-exec.out" 2>"$out/outsider-exec.err"
  echo $? >"$out/outsider-exec.status"
  # The outsider may read the program but not run it: through the loader
  # it runs without the capability.
  loader=$(chroot "$root" sh -c "ls /lib64/ld-linux-*.so.* /lib/ld-linux-*.so.* 2>/dev/null | head -n 1")
  chroot --userspec="$outsider" "$root" env -i PATH=/usr/bin:/bin "$loader" /usr/bin/ravctl discover \
    >"$out/outsider.out" 2>"$out/outsider.err"
  echo $? >"$out/outsider.status"
' _ "$root" "$member" "$outsider" "$out"
SH
chmod +x "$work/in-netns.sh"
member="$(id_of u member):$(in_root getent group ravlink | cut -d: -f3)"
outsider="$(id_of u outsider):$(id_of g outsider)"
"$top/scripts/netns-run.sh" \
  --station "exec '$sim' --config '$work/stations.cfg' --ready-file '$work/ready'" \
  --ready-file "$work/ready" -- "$work/in-netns.sh" "$root" "$member" "$outsider" "$work" ||
  fail "the namespace run failed"
[ "$(cat "$work/member.status")" = 0 ] || fail "member: ravctl discover exited $(cat "$work/member.status"): $(cat "$work/member.err")"
for mac in 02:00:00:00:00:01 02:00:00:00:00:02 02:00:00:00:00:03; do
  grep -qi "$mac" "$work/member.out" || fail "member: $mac not discovered: $(cat "$work/member.out")"
done
echo "member: ravctl discover found the three stations"
sed 's/^/   /' "$work/member.out"
[ "$(cat "$work/outsider-exec.status")" = 126 ] ||
  fail "outsider: ravctl ran directly (status $(cat "$work/outsider-exec.status")); mode 0754 should refuse"
[ "$(cat "$work/outsider.status")" = 4 ] || fail "outsider: exit status $(cat "$work/outsider.status"), want 4: $(cat "$work/outsider.err")"
grep -qF 'join the ravlink group' "$work/outsider.err" || fail "outsider: no group hint: $(cat "$work/outsider.err")"
grep -qF 'sudo adduser $USER ravlink' "$work/outsider.err" || fail "outsider: no adduser hint: $(cat "$work/outsider.err")"
echo "outsider: refused by the kernel directly, exit status 4 through the loader:"
sed 's/^/   /' "$work/outsider.err"

in_root sh -c "dpkg --purge ${ours[*]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg --purge failed"; }
[ ! -e "$root/usr/bin/ravctl" ] || fail "ravctl left behind after purge"
in_root debconf-show ravlink-tools | grep . >/dev/null && fail "debconf still holds ravlink-tools' answer after purge"
echo "package_root_check: ${#all[@]} packages installed, rights set and kept, discovery as a member, refused to an outsider, purged"
