#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# Every function declared with RAVLINK_API in the public header is exported
# under its plain name, and no C++ (mangled) symbol is exported.
set -eu
lib=$1
header=$2
# Names carry their version node (name@@RAVLINK_1); the node itself is listed too.
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//')
status=0
if echo "$exported" | grep -q '^_Z'; then
  echo "mangled symbols exported:"; echo "$exported" | grep '^_Z'
  status=1
fi
for name in $(grep -v '^#' "$header" | grep -o 'RAVLINK_API [^(]*(' | sed 's/($//' | awk '{print $NF}' | tr -d '*'); do
  if ! echo "$exported" | grep -qx "$name"; then
    echo "not exported: $name"; status=1
  fi
done
for name in $(grep -o 'RAVLINK_API extern [^;]*;' "$header" | sed 's/;$//' | awk '{print $NF}' | sed 's/\[.*//' | tr -d '*'); do
  if ! echo "$exported" | grep -qx "$name"; then
    echo "not exported: $name"; status=1
  fi
done
[ $status -eq 0 ] && echo "exports ok: $(echo "$exported" | wc -l) symbols"
exit $status
