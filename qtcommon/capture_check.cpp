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

QString captureRefusedMessage() {
  // The same words as ravctl: the group is the way for a normal user, root
  // the other.
  return QStringLiteral(
      "no right to capture packets, so no powerline station can be reached. Either join the "
      "ravlink group (sudo dpkg-reconfigure ravlink-tools and answer yes, then sudo adduser "
      "$USER ravlink and log in again) or run the program as root.");
}
