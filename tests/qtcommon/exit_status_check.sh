#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# The desktop programs' exit statuses and refusal text, the same as ravctl's:
# a usage error is 2 (nothing else happens), missing capture rights are 4
# with the text naming both ways out. Runs inside the namespace harness; the
# rights cases run as an ordinary user (nobody) without capabilities.
#
#   exit_status_check.sh UPGRADE_UTILITY RAVLINK_NETWORK
set -uo pipefail
wizard=${1:?usage: $0 UPGRADE_UTILITY RAVLINK_NETWORK}
window=${2:?usage: $0 UPGRADE_UTILITY RAVLINK_NETWORK}
[ "${RAVLINK_IN_NETNS:-}" = 1 ] || { echo "$0: run me through scripts/netns-run.sh" >&2; exit 2; }
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

rights_text='no right to capture packets, so no powerline station can be reached. Either join the ravlink group (sudo dpkg-reconfigure ravlink-tools and answer yes, then sudo adduser $USER ravlink and log in again) or run the program as root.'
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all)

failures=0
# check STATUS TEXT-IN-STDERR (or '') -- COMMAND...
check() {
  local want=$1 text=$2 got
  shift 3
  "$@" >"$work/out" 2>"$work/err" </dev/null
  got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $* exited $got, want $want"; sed 's/^/  | /' "$work/err"; failures=$((failures + 1))
  elif [ -n "$text" ] && ! grep -qF -- "$text" "$work/err"; then
    echo "FAIL: $* does not say: $text"; sed 's/^/  | /' "$work/err"; failures=$((failures + 1))
  else
    echo "ok: $* -> $got"
  fi
}

check 2 "Unknown option 'no-such-option'" -- "$wizard" --no-such-option
check 2 "Unknown option 'no-such-option'" -- "$wizard" --no-such-option --help
check 2 "Missing value after '--package-root'" -- "$wizard" --package-root
check 2 "Unknown option 'no-such-option'" -- "$window" --no-such-option
check 2 "Missing value after '--snapshot'" -- "$window" --snapshot

# The programs and the library where an ordinary user may run them.
bin=$work/bin
mkdir -p "$bin" "$work/shots"
chmod 777 "$work/shots"
cp "$wizard" "$window" "$bin/"
for lib in $(ldd "$wizard" "$window" | awk '/libravlink/ {print $3}' | sort -u); do cp "$lib" "$bin/"; done
chmod -R a+rX "$bin"
export LD_LIBRARY_PATH=$bin
check 4 "upgrade_utility: $rights_text" -- "${nobody[@]}" "$bin/$(basename "$wizard")" --auto
check 4 "upgrade_utility: $rights_text" -- "${nobody[@]}" "$bin/$(basename "$wizard")" --check
check 4 "ravlink-network: $rights_text" -- "${nobody[@]}" "$bin/$(basename "$window")" --snapshot "$work/shots"
[ "$failures" -eq 0 ]
