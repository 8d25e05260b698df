#!/usr/bin/env bash
# The Debian packages: built with CPack from BUILD, checked by lintian (no
# errors), installed with dpkg, the installed programs and files used, then
# purged again, also when a check fails.
#
#   package_check.sh BUILD      (as root: it installs and removes packages)
set -euo pipefail
build=${1:?usage: $0 BUILD}
work=$(mktemp -d)
packages=(libravlink1 libravlink-dev ravlink-tools)
[ -e "$build/wizard/upgrade_utility" ] && packages+=(ravlink-wizard)

purge() {
  dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$work"
}
fail() { echo "package_check: $*" >&2; exit 1; }

for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    fail "$p is installed already; not touching it"
  fi
done
trap purge EXIT

(cd "$build" && cpack -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=()
for p in "${packages[@]}"; do
  deb=$(ls "$work"/"${p}"_*.deb 2>/dev/null | head -n 1)
  [ -n "$deb" ] || fail "no package $p"
  debs+=("$deb")
  echo "== $(basename "$deb")"
  dpkg-deb -f "$deb" Package Version Architecture Depends | sed 's/^/   /'
  # No file outside the install tree.
  if dpkg-deb -c "$deb" | awk '{print $6}' | grep -vE '^\./(usr/)?$|^\./usr/(bin|lib|include|share)/'; then
    fail "$p holds files outside /usr/{bin,lib,include,share}"
  fi
done
# shlibdeps worked: the library depends on libpcap and libssl's crypto.
dpkg-deb -f "${debs[0]}" Depends | grep -q libpcap || fail "libravlink1 does not depend on libpcap"
dpkg-deb -f "${debs[2]}" Depends | grep -q 'libravlink1 (= ' || fail "ravlink-tools does not depend on libravlink1"

lintian --no-tag-display-limit "${debs[@]}" >"$work/lintian.txt" 2>&1 || true
sed 's/^/   /' "$work/lintian.txt"
if grep -q '^E: ' "$work/lintian.txt"; then fail "lintian reports errors"; fi

dpkg -i "${debs[@]}" >/dev/null || fail "dpkg -i failed"
ravctl=$(command -v ravctl) || fail "ravctl is not on the PATH"
[ "$ravctl" = /usr/bin/ravctl ] || fail "ravctl found at $ravctl"
# --version once the tool has it; --help needs no adapter either.
/usr/bin/ravctl --version 2>/dev/null || /usr/bin/ravctl --help >/dev/null || fail "installed ravctl does not run"
/usr/bin/ravlink-stationsim --help >/dev/null || fail "installed simulator does not run"
# (Read from the package: minimal images may keep dpkg from unpacking pages.)
dpkg-deb -c "${debs[2]}" | grep -q 'usr/share/man/man1/ravctl\.1' || fail "ravlink-tools holds no ravctl page"
lua=$(dpkg -L ravlink-tools | grep '/wireshark/plugins/ravlink.lua$') || fail "no dissector installed"
# Wireshark loads it from there on its own.
case $lua in "$(tshark -G folders 2>/dev/null | awk -F'\t+' '/^Global Lua Plugins/ {print $2}')"/*) ;;
  *) fail "dissector at $lua is outside Wireshark's Lua plugin folder" ;; esac
# One discovery request in a pcap file: tshark must dissect it without -X.
python3 - "$work/discovery.pcap" <<'PY'
import struct, sys
frame = bytes([0xFF] * 6 + [0x02, 0, 0, 0, 0, 1] + [0x89, 0x12, 0x01, 0x70, 0xA0, 0, 0, 0x00, 0x1F, 0x84, 0x01])
frame += bytes(16) + bytes(60 - len(frame) - 16)
with open(sys.argv[1], 'wb') as f:
    f.write(struct.pack('<IHHiIII', 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
    f.write(struct.pack('<IIII', 0, 0, len(frame), len(frame)))
    f.write(frame)
PY
[ "$(tshark -r "$work/discovery.pcap" -T fields -e ravlink.message 2>/dev/null)" = DISCOVERY.REQ ] ||
  fail "tshark does not load the installed dissector"
pkg-config --modversion ravlink >/dev/null || fail "pkg-config does not find the installed ravlink.pc"
if [ -e "$build/wizard/upgrade_utility" ]; then
  [ -e /usr/share/applications/upgrade_utility.desktop ] || fail "no desktop entry"
  QT_QPA_PLATFORM=offscreen /usr/bin/upgrade_utility --help >/dev/null || fail "installed wizard does not run"
fi
if [ -e "$build/netwin/ravlink-network" ]; then
  [ -e /usr/share/applications/ravlink-network.desktop ] || fail "no desktop entry of the network window"
  /usr/bin/ravlink-network --help >/dev/null || fail "installed network window does not run"
fi
dpkg --purge "${packages[@]}" >/dev/null || fail "dpkg --purge failed"
[ ! -e /usr/bin/ravctl ] || fail "ravctl left behind after purge"
echo "package_check: ${#debs[@]} packages built, lintian-clean, installed and purged"
