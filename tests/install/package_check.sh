#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The Debian packages as a maintainer would look at them, without installing
# anything on this machine: cpack runs twice and must give the same bytes;
# the fields (version with the commit, Multi-Arch, shlibs, symbols, debug
# symbols packages), lintian -EvIL +pedantic without errors or warnings, and
# dpkg-shlibdeps on a program built against the library. The packages are
# left in OUT for the throw-away root test.
#
#   package_check.sh BUILD OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD OUT}" && pwd)
out=${2:?usage: $0 BUILD OUT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_check: $*" >&2; exit 1; }

packages=(libravlink1 libravlink-dev ravlink-tools)
[ -e "$build/wizard/upgrade_utility" ] && packages+=(ravlink-wizard)
# Packages with programs or the library have their debug symbols apart.
dbgsym=(libravlink1 ravlink-tools)
[ -e "$build/wizard/upgrade_utility" ] && dbgsym+=(ravlink-wizard)

for run in a b; do
  (cd "$build" && cpack -B "$work/$run" >"$work/cpack-$run.log" 2>&1) ||
    { cat "$work/cpack-$run.log" >&2; fail "cpack failed"; }
  rm -rf "$work/$run/_CPack_Packages"
  # A second apart at least, so that a file time taken from the clock differs.
  [ "$run" = b ] || sleep 1
done
# Reproducible: the same commit, the same bytes.
(cd "$work/a" && ls -1 ./*.deb ./*.ddeb) >"$work/list-a"
(cd "$work/b" && ls -1 ./*.deb ./*.ddeb) >"$work/list-b"
cmp -s "$work/list-a" "$work/list-b" || fail "the two builds made different files: $(diff "$work/list-a" "$work/list-b")"
while read -r f; do
  cmp -s "$work/a/$f" "$work/b/$f" || fail "two builds of one tree differ in $f"
done <"$work/list-a"

deb() { ls "$work"/a/"$1"_*.deb 2>/dev/null | head -n 1; }
version=$(dpkg-deb -f "$(deb libravlink1)" Version)
if git -C "$here" rev-parse --short HEAD >/dev/null 2>&1; then
  sha=$(git -C "$here" log -1 --format=%h)
  [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\+git[0-9]{8}\.$sha$ ]] ||
    fail "version $version does not name the commit $sha"
fi
debs=()
for p in "${packages[@]}"; do
  d=$(deb "$p")
  [ -n "$d" ] || fail "no package $p"
  debs+=("$d")
  echo "== $(basename "$d")"
  dpkg-deb -f "$d" Package Version Architecture Multi-Arch Depends | sed 's/^/   /'
  # No file outside the install tree.
  if dpkg-deb -c "$d" | awk '{print $6}' | grep -vE '^\./(usr/)?$|^\./usr/(bin|lib|include|share)/'; then
    fail "$p holds files outside /usr/{bin,lib,include,share}"
  fi
  # Every time in the package is the commit's.
  dpkg-deb --fsys-tarfile "$d" | tar -tv --full-time | awk '{print $4" "$5}' | sort -u >"$work/times"
  [ "$(wc -l <"$work/times")" -eq 1 ] || fail "$p holds files with different times: $(cat "$work/times")"
done
for p in libravlink1 libravlink-dev; do
  [ "$(dpkg-deb -f "$(deb "$p")" Multi-Arch)" = same ] || fail "$p is not Multi-Arch: same"
done
dpkg-deb -f "$(deb libravlink1)" Depends | grep libpcap >/dev/null || fail "libravlink1 does not depend on libpcap"
dpkg-deb -f "$(deb ravlink-tools)" Depends | grep 'libravlink1 (= ' >/dev/null || fail "ravlink-tools does not depend on libravlink1"

# Programs built elsewhere depend on this version or later, by the symbols.
mkdir -p "$work/ctl"
dpkg-deb -e "$(deb libravlink1)" "$work/ctl"
grep -qE '^libravlink 1 libravlink1 \(>= ' "$work/ctl/shlibs" || fail "shlibs: $(cat "$work/ctl/shlibs")"
grep -q '@RAVLINK_1 ' "$work/ctl/symbols" || fail "no symbols file with the version node RAVLINK_1"

# Debug symbols: in -dbgsym packages, by build id; the programs stripped.
for p in "${dbgsym[@]}"; do
  ddeb=$(ls "$work"/a/"$p"-dbgsym_*.ddeb 2>/dev/null | head -n 1)
  [ -n "$ddeb" ] || fail "no $p-dbgsym package"
  dpkg-deb -c "$ddeb" >"$work/ddeb-list"
  grep -qE '/usr/lib/debug/\.build-id/../.+\.debug$' "$work/ddeb-list" || fail "$ddeb holds no debug file"
done
mkdir -p "$work/tools"
dpkg-deb -x "$(deb ravlink-tools)" "$work/tools"
readelf -S "$work/tools/usr/bin/ravctl" >"$work/sections"
if grep -q '\.debug_info' "$work/sections"; then fail "ravctl is not stripped"; fi

# dpkg-shlibdeps finds the library's package through its symbols file, as a
# package build of another source against libravlink-dev would.
mkdir -p "$work/consumer/debian/libravlink1" "$work/consumer/debian/consumer/usr/bin"
dpkg-deb -R "$(deb libravlink1)" "$work/consumer/debian/libravlink1"
dpkg-deb -x "$(deb libravlink-dev)" "$work/consumer/debian/libravlink1"
printf 'Source: consumer\n\nPackage: consumer\nArchitecture: any\n' >"$work/consumer/debian/control"
libdir=$(dirname "$(find "$work/consumer/debian/libravlink1" -name 'libravlink.so.1' | head -n 1)")
cc -o "$work/consumer/debian/consumer/usr/bin/consumer" "$here/consumer.c" \
  -I"$work/consumer/debian/libravlink1/usr/include" -L"$libdir" -lravlink ||
  fail "the consumer does not build against the packaged library"
(cd "$work/consumer" && dpkg-shlibdeps -O -l"$libdir" debian/consumer/usr/bin/consumer) >"$work/shlibdeps" 2>"$work/shlibdeps.err" ||
  { cat "$work/shlibdeps.err" >&2; fail "dpkg-shlibdeps failed"; }
cat "$work/shlibdeps"
grep -qE 'libravlink1 \(>= [0-9.]+\)' "$work/shlibdeps" || fail "the consumer does not depend on libravlink1 (>= ...)"

lintian -EvIL +pedantic --no-tag-display-limit "${debs[@]}" >"$work/lintian.txt" 2>&1 || true
grep -E '^[EWIP]: ' "$work/lintian.txt" | sed 's/^/   /' || true
if grep -qE '^[EW]: ' "$work/lintian.txt"; then fail "lintian reports errors or warnings"; fi

rm -rf "$out"
mkdir -p "$out"
cp "${debs[@]}" "$out/"
echo "package_check: ${#debs[@]} packages built twice with the same bytes, lintian-clean"
