#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Every library and program of the build carries the hardening that Debian
# builds its packages with (hardening-check from devscripts: PIE, stack
# protector, _FORTIFY_SOURCE, read-only relocations, immediate binding).
#   hardening_check.sh FILE...
set -euo pipefail
if ! command -v hardening-check >/dev/null; then
  echo "hardening-check (devscripts) is not installed" >&2
  exit 1
fi
# Control-flow protection is not asked for: Debian 12 builds without it and
# its C start-up files lack the marking, so no program linked there has it.
failed=0
for f in "$@"; do
  if ! out=$(hardening-check --nocfprotection "$f" 2>&1); then
    echo "$out"
    failed=1
  else
    echo "$f: hardened"
  fi
done
exit "$failed"
