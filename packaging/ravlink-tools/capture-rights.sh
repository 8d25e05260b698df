# SPDX-License-Identifier: BSD-3-Clause
# Gives the ravlink group the right to capture on PROGRAM (root:ravlink,
# 0754, cap_net_raw) when the debconf answer is yes, takes it back when it
# is no. An administrator's dpkg-statoverride for PROGRAM keeps its owner and
# mode. Shared by the postinst scripts of ravlink-tools and ravlink-wizard.
ravlink_capture_rights() {
  program=$1
  answer=$2
  [ -e "$program" ] || return 0
  if [ "$answer" = true ]; then
    if ! dpkg-statoverride --list "$program" >/dev/null 2>&1; then
      chown root:ravlink "$program"
      chmod 0754 "$program"
    fi
    if ! setcap cap_net_raw+ep "$program"; then
      echo "ravlink: cannot set cap_net_raw on $program; only root can use it" >&2
    fi
  else
    setcap -r "$program" 2>/dev/null || true
    if ! dpkg-statoverride --list "$program" >/dev/null 2>&1; then
      chown root:root "$program"
      chmod 0755 "$program"
    fi
  fi
}
