// SPDX-License-Identifier: BSD-3-Clause
#include "run_plan.h"

#include <QSet>
#include <QtMath>

namespace runplan {

// Stations are deduplicated by MAC, first entry kept. Supported local and CCo stations are held
// back and appended at the end; every other station is appended at once in scan order.
QList<Step> order(const QList<Devices>& stations) {
  QList<Step> steps;
  QSet<QString> seen;
  int local = -1;
  int cco = -1;
  for (int i = 0; i < stations.size(); ++i) {
    const Devices& d = stations[i];
    // A MAC already seen is skipped, so a station reached through two adapters keeps only its
    // first entry and its first role flags.
    if (seen.contains(d.macAddress)) continue;
    seen.insert(d.macAddress);
    // An unsupported model keeps its place even when it is local or CCo; its role is still
    // recorded, with the local flag taking precedence over CCo.
    if (d.modelName == QLatin1String(" "))
      steps.append({i, d.isLocal ? Role::Local : d.isCCo ? Role::CCo : Role::Remote, true});
    else if (d.isLocal)
      local = i;
    else if (d.isCCo)
      cco = i;
    else
      steps.append({i, Role::Remote, false});
  }
  // A station that is both local and CCo went to the local branch above, so it gets only the one,
  // final step.
  if (cco >= 0 && (local < 0 || stations[cco].macAddress != stations[local].macAddress))
    steps.append({cco, Role::CCo, false});
  if (local >= 0) steps.append({local, Role::Local, false});
  return steps;
}

QString roleText(const Devices& d) {
  if (d.isLocal && d.isCCo) return QStringLiteral("local, CCo");
  if (d.isLocal) return QStringLiteral("local");
  if (d.isCCo) return QStringLiteral("CCo");
  return QStringLiteral("remote");
}

int restartWaitMs(Role role) { return role == Role::Local ? 4000 : 3000; }
int nameWaitMs(Role role) { return role == Role::Local ? 3000 : 1000; }
// A local station is given no wait after a failure, a remote or CCo one a second.
int failureWaitMs(Role role) { return role == Role::Local ? 0 : 1000; }

namespace {
// Writing the settings back and reading the station again take about this
// long each; a station takes about this long to answer after its restart
// wait.
constexpr double kSettingsS = 1.0;
constexpr double kComeBackS = 2.0;
constexpr double kNameS = 1.0;
}  // namespace

// A rate of zero or below falls back to the assumed rate. For 160000 bytes to a remote station at
// 16000 B/s: 10 + 1 + 3 + 2 + 1 + 1 = 18 s; the same as local gives 10 + 1 + 4 + 2 + 1 + 3 = 21 s.
int expectedSeconds(qint64 bytes, Role role, double bytesPerSecond) {
  const double rate = bytesPerSecond > 0 ? bytesPerSecond : kAssumedBytesPerSecond;
  const double s = double(qMax<qint64>(bytes, 0)) / rate + kSettingsS + restartWaitMs(role) / 1000.0 +
                   kComeBackS + kNameS + nameWaitMs(role) / 1000.0;
  return qCeil(s);
}

QString scheduleLine(int stations, int seconds) {
  // Rounds up to whole minutes, never below one: 61 s gives 2 minutes, 0 s gives 1.
  const int minutes = qMax(1, (seconds + 59) / 60);
  const QString about = minutes == 1 ? QStringLiteral("about 1 minute")
                                     : QStringLiteral("about %1 minutes").arg(minutes);
  if (stations == 1)
    return QStringLiteral("1 station will be upgraded, %1. Keep it plugged in.").arg(about);
  return QStringLiteral("%1 stations will be upgraded in this order, %2. Keep them plugged in.")
      .arg(stations)
      .arg(about);
}

// Each weight is the phase's expected seconds; the three file phases take fileBytes in the
// Firmware, Bin, Parameter order, with negative sizes counted as zero.
StationProgress::StationProgress(const std::array<qint64, 3>& fileBytes, Role role,
                                 double bytesPerSecond) {
  const double rate = bytesPerSecond > 0 ? bytesPerSecond : kAssumedBytesPerSecond;
  for (int f = 0; f < 3; ++f) m_weight[f] = double(qMax<qint64>(fileBytes[f], 0)) / rate;
  m_weight[Settings] = kSettingsS;
  m_weight[Restart] = restartWaitMs(role) / 1000.0;
  m_weight[ComeBack] = kComeBackS;
  m_weight[Name] = kNameS + nameWaitMs(role) / 1000.0;
  for (double w : m_weight) m_total += w;
}

int StationProgress::percent(Phase phase, double fraction) const {
  // Done, or a zero total, yields 100, which also keeps the division below from dividing by zero.
  if (phase >= Done || m_total <= 0) return 100;
  double before = 0;
  for (int p = 0; p < phase; ++p) before += m_weight[p];
  const double f = qBound(0.0, fraction, 1.0);
  // Local, files of 0, 0 and 16000 bytes at 16000 B/s: weights 0, 0, 1, 1, 4, 2, 4, total 12.
  // percent(Restart, 0.5) = (0 + 0 + 1 + 1 + 4 × 0.5) × 100 / 12 = 33.
  return qBound(0, int((before + m_weight[phase] * f) * 100.0 / m_total), 100);
}

}  // namespace runplan
