#include "capture_check.h"

#include "client/capture.h"

// One check for every program: the client layer's.
bool statusAllowsCapture(const QString& procStatus) {
  return client::statusAllowsCapture(procStatus.toStdString());
}

bool canCapturePackets() { return client::processCanCapture(); }

QString captureRefusedMessage(const QString& program) {
  return QStringLiteral(
             "This program cannot capture network packets, so it would find no Powerline "
             "device.\nRun it as root, or give it the capability once with:\n"
             "  sudo setcap cap_net_raw,cap_net_admin+ep ") +
         program;
}
