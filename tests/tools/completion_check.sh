#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# ravctl's bash completion: commands, options, and stations from the cache
# of the last discovery (MAC addresses and device names, names with spaces
# quoted), offered only where a station goes.
#
#   completion_check.sh COMPLETION_SCRIPT
set -u
script=$1
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT
mkdir -p "$run/ravctl"
printf '02:00:00:00:00:01 Living room\n02:00:00:00:00:02 Hall\n02:00:00:00:00:03 \n' >"$run/ravctl/stations"

# complete LINE: the candidates for the last word of LINE, one per line, sorted.
complete_line() {
  XDG_RUNTIME_DIR=$2 bash -c '
    source "$1"
    read -r -a COMP_WORDS <<<"$2"
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _ravctl
    printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$script" "$1"
}

failed=0
check() {  # LINE RUNTIME_DIR WANTED... (each must be offered) -- UNWANTED... (none may be)
  local line=$1 dir=$2
  shift 2
  local got
  got=$(complete_line "$line" "$dir")
  local mode=want w
  for w in "$@"; do
    if [[ $w == -- ]]; then mode=unwanted; continue; fi
    if grep -qxF -- "$w" <<<"$got"; then
      [[ $mode == unwanted ]] && { echo "FAIL: '$line' offers $w"; failed=1; }
    else
      [[ $mode == want ]] && { echo "FAIL: '$line' does not offer $w; it offers: $(tr '\n' ' ' <<<"$got")"; failed=1; }
    fi
  done
}

check "ravctl info " "$run" 02:00:00:00:00:01 02:00:00:00:00:03 'Living\ room' Hall local all
check "ravctl info Hall " "$run" 02:00:00:00:00:02 all
check "ravctl info Li" "$run" 'Living\ room' -- Hall
check "ravctl get-param " "$run" 02:00:00:00:00:01 Hall -- local all
check "ravctl get-param Hall " "$run" -- Hall 02:00:00:00:00:01
check "ravctl led Hall " "$run" on off 02:00:00:00:00:01 all
check "ravctl stats Hall --peer " "$run" 02:00:00:00:00:01 -- local
check "ravctl fac" "$run" factory-reset
check "ravctl check" "$run" check-password
check "ravctl identify Hall --se" "$run" --seconds
check "ravctl factory-reset Hall --" "$run" --yes --dry-run --backup --no-backup --quiet
check "ravctl -" "$run" -q -V --quiet --version
check "ravctl upgrade --package x.kvr " "$run" Hall all
# Without a runtime folder: nothing cached, only the words.
check "ravctl info " "" local all -- Hall 02:00:00:00:00:01
exit $failed
