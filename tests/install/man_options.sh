#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# man_options.sh PAGE PROGRAM: every long option that PROGRAM --help names
# (and, for a program with commands, every COMMAND --help) appears in the
# rendered man page PAGE, so that the page cannot fall behind the program.
set -eu
page=$1
prog=$2
rendered=$(mktemp)
helps=$(mktemp)
trap 'rm -f "$rendered" "$helps"' EXIT INT TERM
LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | col -b >"$rendered"
[ -s "$rendered" ] || { echo "$page does not render"; exit 1; }
# Qt reads the display only when it shows a window; --help needs none.
QT_QPA_PLATFORM=offscreen "$prog" --help >"$helps" 2>&1
# A "Commands:" block lists one command per line, each with its own --help.
for cmd in $(sed -n '/^Commands:/,/^$/p' "$helps" | awk 'NR > 1 && NF {print $1}'); do
  "$prog" "$cmd" --help >>"$helps" 2>&1
done
status=0
count=0
for opt in $(grep -o -- '--[a-z][a-z0-9-]*' "$helps" | sort -u); do
  count=$((count + 1))
  if ! grep -q -- "$opt\\b" "$rendered"; then
    echo "$(basename "$page"): $opt of $(basename "$prog") --help is missing"
    status=1
  fi
done
[ "$count" -gt 0 ] || { echo "no long option found in $(basename "$prog") --help"; exit 1; }
[ $status -eq 0 ] && echo "$(basename "$page"): all $count long options of --help present"
exit $status
