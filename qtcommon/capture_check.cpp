// SPDX-License-Identifier: BSD-3-Clause
#include "capture_check.h"

#include "client/capture.h"

// One check for every program: the client layer's.
bool statusAllowsCapture(const QString& procStatus) {
  return client::statusAllowsCapture(procStatus.toStdString());
}

bool canCapturePackets() { return client::processCanCapture(); }

QString captureRefusedMessage() {
  // The same words as ravctl: the group is the way for a normal user, root
  // the other.
  return QStringLiteral(
      "no right to capture packets, so no powerline station can be reached. Either join the "
      "ravlink group (sudo dpkg-reconfigure ravlink-tools and answer yes, then sudo adduser "
      "$USER ravlink and log in again) or run the program as root.");
}
