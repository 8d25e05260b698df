#!/bin/sh
# SPDX-License-Identifier: BSD-3-Clause
# snapshot_check.sh PROGRAM DIR (inside the namespace harness, the simulator
# running): --snapshot with the adapter named by its name saves the map, the
# rate matrix, the rates and a tone map; an adapter that is not there ends
# with status 2 and the list of adapters and saves nothing.
set -u
prog=$1
dir=$2
rm -rf "$dir"
status=0
"$prog" --adapter "$RAVLINK_HOST_IF" --snapshot "$dir" || { echo "--snapshot exited with $?"; status=1; }
for f in map.png matrix.png rates.png tonemap.png; do
  [ -s "$dir/$f" ] || { echo "$f missing"; status=1; }
done
out=$("$prog" --adapter no-such-adapter --snapshot "$dir/none" 2>&1)
rc=$?
[ $rc -eq 2 ] || { echo "an unknown adapter exited with $rc, not 2"; status=1; }
case "$out" in *"No adapter no-such-adapter; the adapters are: $RAVLINK_HOST_IF"*) ;;
  *) echo "unknown adapter said: $out"; status=1 ;; esac
[ ! -e "$dir/none/map.png" ] || { echo "a map saved for an unknown adapter"; status=1; }
exit $status
