#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Puts the licence's SPDX line first in every tracked source file that lacks
# one (after a #! line). Safe to run again: files that have it are left alone.
#
#   scripts/add-spdx.sh            (from anywhere inside the repository)
set -euo pipefail
cd "$(git -C "$(dirname "$0")" rev-parse --show-toplevel)"
id="SPDX-License-Identifier: BSD-3-Clause"

line_for() {  # the comment line for file $1, empty to skip it
  case $1 in
    include/*.h | *.c) echo "/* $id */" ;;
    *.cpp | *.h | *.cc | *.hpp) echo "// $id" ;;
    *.sh | *.py | *.cmake | *.cmake.in | */CMakeLists.txt | CMakeLists.txt | run | .ci/run) echo "# $id" ;;
    *.lua | *.lua.in) echo "-- $id" ;;
    *) echo "" ;;
  esac
}

changed=0
while IFS= read -r -d '' f; do
  [ -f "$f" ] || continue
  line=$(line_for "$f")
  [ -n "$line" ] || continue
  head -n 3 "$f" | grep -q 'SPDX-License-Identifier' && continue
  tmp=$(mktemp)
  if head -n 1 "$f" | grep -q '^#!'; then
    { head -n 1 "$f"; echo "$line"; tail -n +2 "$f"; } >"$tmp"
  else
    { echo "$line"; cat "$f"; } >"$tmp"
  fi
  # Keep the file's mode (scripts stay executable).
  chmod --reference="$f" "$tmp"
  mv "$tmp" "$f"
  changed=$((changed + 1))
done < <(git ls-files -z -- ':!:fuzz/corpus*' ':!:fuzz/*regressions*')
echo "add-spdx: $changed files given the SPDX line"
