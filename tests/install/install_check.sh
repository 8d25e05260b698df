#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The staged install, step by step (CTest runs each step as a test of the
# label "install"; nothing here opens an adapter):
#
#   install_check.sh BUILD STAGE stage|pkgconfig|cmake|man|unstage
#
# stage      cmake --install BUILD --prefix STAGE; every file in place, the
#            library with its soname and development symlinks
# pkgconfig  a C program built with only `pkg-config --cflags --libs ravlink`
#            runs against the staged library
# cmake      a CMake project finds the package and links ravlink::ravlink
# man        `man -l` renders every page; every long option of each staged
#            program's --help is in its page
# unstage    removes STAGE
set -euo pipefail
# Matches are tested with grep > /dev/null, not grep -q: under pipefail an
# early exit of grep -q would fail the pipeline with its producer's SIGPIPE.
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: $0 BUILD STAGE STEP}
stage=${2:?usage: $0 BUILD STAGE STEP}
step=${3:?usage: $0 BUILD STAGE STEP}

fail() { echo "install_check $step: $*" >&2; exit 1; }
libdir() {
  local pc
  pc=$(find "$stage" -name ravlink.pc -path '*/pkgconfig/*' | head -n 1)
  [ -n "$pc" ] || fail "no ravlink.pc under $stage"
  dirname "$(dirname "$pc")"
}

case $step in
  stage)
    rm -rf "$stage"
    cmake --install "$build" --prefix "$stage" >/dev/null
    lib=$(libdir)
    for f in include/ravlink.h bin/ravctl bin/ravlink-stationsim share/man/man1/ravctl.1.gz \
             share/man/man1/ravlink-stationsim.1.gz share/bash-completion/completions/ravctl \
             share/doc/ravlink-tools/json-schema.md share/doc/ravlink-tools/ravctl-output.schema.json; do
      [ -e "$stage/$f" ] || fail "$f not installed"
    done
    [ -e "$lib/wireshark/plugins/ravlink.lua" ] || fail "the dissector is not in the Wireshark plugin folder"
    [ -e "$lib/cmake/ravlink/ravlinkConfig.cmake" ] || fail "no CMake package"
    if [ -e "$build/wizard/upgrade_utility" ]; then
      for f in bin/upgrade_utility share/man/man1/upgrade_utility.1.gz \
               share/applications/upgrade_utility.desktop share/icons/hicolor/scalable/apps/upgrade_utility.svg; do
        [ -e "$stage/$f" ] || fail "$f not installed"
      done
    fi
    if [ -e "$build/netwin/ravlink-network" ]; then
      for f in bin/ravlink-network share/man/man1/ravlink-network.1.gz \
               share/applications/ravlink-network.desktop share/icons/hicolor/scalable/apps/ravlink-network.svg; do
        [ -e "$stage/$f" ] || fail "$f not installed"
      done
    fi
    # libravlink.so -> libravlink.so.1 -> libravlink.so.1.x.y, soname .so.1
    [ "$(readlink "$lib/libravlink.so")" = libravlink.so.1 ] || fail "libravlink.so does not point at libravlink.so.1"
    real=$(readlink -f "$lib/libravlink.so.1")
    case $(basename "$real") in libravlink.so.1.*) ;; *) fail "libravlink.so.1 -> $real" ;; esac
    objdump -p "$real" | grep 'SONAME *libravlink\.so\.1$' >/dev/null || fail "soname is not libravlink.so.1"
    # Installed programs carry no path into the build tree.
    if objdump -p "$stage/bin/ravctl" | grep -E 'R(UN)?PATH' | grep "$build" >/dev/null; then
      fail "ravctl keeps a run path into the build tree"
    fi
    echo "staged in $stage"
    ;;
  pkgconfig)
    lib=$(libdir)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    flags=$(PKG_CONFIG_PATH="$lib/pkgconfig" pkg-config --cflags --libs ravlink)
    echo "pkg-config --cflags --libs ravlink: $flags"
    # shellcheck disable=SC2086
    cc -std=c99 -Wall -Wextra -Werror -pedantic -o "$work/consumer" "$here/consumer.c" $flags
    LD_LIBRARY_PATH=$lib "$work/consumer"
    used=$(LD_LIBRARY_PATH=$lib ldd "$work/consumer" | awk '$1 == "libravlink.so.1" {print $3}')
    [ "$(readlink -f "$used")" = "$(readlink -f "$lib/libravlink.so.1")" ] ||
      fail "linked to '$used', not to the staged library"
    ;;
  cmake)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cmake -S "$here/cmake_consumer" -B "$work" -DCMAKE_PREFIX_PATH="$stage" >/dev/null
    cmake --build "$work" >/dev/null
    # The imported target's location is the staged library.
    objdump -p "$work/consumer" | grep 'NEEDED *libravlink\.so\.1' >/dev/null || fail "consumer does not need libravlink.so.1"
    LD_LIBRARY_PATH=$(libdir) "$work/consumer"
    ;;
  man)
    status=0
    for page in "$stage"/share/man/man1/*.1.gz; do
      err=$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>&1 >/dev/null || echo "man failed")
      if [ -n "$err" ]; then echo "$(basename "$page"): $err" >&2; status=1; fi
      prog=$stage/bin/$(basename "$page" .1.gz)
      [ -x "$prog" ] || { echo "$(basename "$page"): no program $prog" >&2; status=1; continue; }
      LD_LIBRARY_PATH=$(libdir) "$here/man_options.sh" "$page" "$prog" || status=1
    done
    exit $status
    ;;
  unstage)
    rm -rf "$stage"
    ;;
  *) fail "unknown step" ;;
esac
