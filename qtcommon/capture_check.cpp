#include "capture_check.h"

#include <QFile>
#include <QStringList>

namespace {
constexpr int kCapNetRaw = 13;
}

bool statusAllowsCapture(const QString& procStatus) {
  for (const QString& line : procStatus.split(QLatin1Char('\n'))) {
    if (!line.startsWith(QLatin1String("CapEff:"))) continue;
    bool ok = false;
    const qulonglong caps = line.mid(7).trimmed().toULongLong(&ok, 16);
    return ok && (caps & (1ull << kCapNetRaw)) != 0;
  }
  return false;
}

bool canCapturePackets() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return false;
  return statusAllowsCapture(QString::fromLatin1(status.readAll()));
}

QString captureRefusedMessage(const QString& program) {
  return QStringLiteral(
             "This program cannot capture network packets, so it would find no Powerline "
             "device.\nRun it as root, or give it the capability once with:\n"
             "  sudo setcap cap_net_raw,cap_net_admin+ep ") +
         program;
}
