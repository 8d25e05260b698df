// SPDX-License-Identifier: BSD-3-Clause
#include "outcome.h"

#include <QStringList>

namespace outcome {

// NotBack leaves the switch through its break and shares the final return with any value outside
// the enum.
QString statusText(const Station& s) {
  switch (s.kind) {
    case Kind::Upgraded: return QStringLiteral("Upgraded");
    case Kind::UpToDate: return QStringLiteral("Up to date");
    case Kind::Skipped:
      return QStringLiteral("Skipped: ") +
             (s.reason.isEmpty() ? QStringLiteral("not selected") : s.reason);
    case Kind::Failed:
      // An empty version still yields a full sentence: "Failed: still on its old firmware, safe to
      // retry".
      return QStringLiteral("Failed: still on ") +
             (s.version.isEmpty() ? QStringLiteral("its old firmware") : s.version) +
             QStringLiteral(", safe to retry");
    case Kind::NotBack: break;
  }
  return QStringLiteral("Not back after restart: power-cycle it, then run again");
}

// upToDate wins over any reason given. The version field is left empty in both results.
Station untouched(bool upToDate, const QString& skippedBecause) {
  if (upToDate) return {Kind::UpToDate, QString(), QString()};
  return {Kind::Skipped,
          skippedBecause.isEmpty() ? QStringLiteral("not selected") : skippedBecause, QString()};
}

// Every kind is counted against the whole list, so with kinds {UpToDate} the result is "0 of 1
// station upgraded, 1 up to date".
QString headline(const QList<Kind>& kinds) {
  if (kinds.isEmpty()) return QStringLiteral("No station was handled.");
  auto count = [&](Kind k) { return int(kinds.count(k)); };
  const int total = int(kinds.size());
  QString line = QStringLiteral("%1 of %2 %3 upgraded")
                     .arg(count(Kind::Upgraded))
                     .arg(total)
                     .arg(total == 1 ? QStringLiteral("station") : QStringLiteral("stations"));
  // The tail keeps this fixed order whatever the order of kinds, and a kind with a count of zero
  // adds nothing.
  const struct {
    Kind kind;
    const char* words;
  } rest[] = {{Kind::UpToDate, "up to date"},
              {Kind::Skipped, "skipped"},
              {Kind::Failed, "failed"},
              {Kind::NotBack, "not back after restart"}};
  for (const auto& r : rest)
    if (count(r.kind) > 0)
      line += QStringLiteral(", %1 %2").arg(count(r.kind)).arg(QLatin1String(r.words));
  return line;
}

// Upgraded and UpToDate add no sentence, so a run of successes returns an empty string. The
// sentences are joined by single spaces.
QString nextStep(const QList<Kind>& kinds) {
  QStringList steps;
  // A station that is not back comes first: the others may depend on it.
  if (kinds.contains(Kind::NotBack))
    steps << QStringLiteral(
        "Power-cycle each station marked \"Not back after restart\" (unplug it for ten "
        "seconds), wait until its LEDs settle, then run the upgrade again.");
  if (kinds.contains(Kind::Failed))
    steps << QStringLiteral(
        "The stations that failed still run their old firmware: check that they are plugged "
        "in, then run the upgrade again.");
  if (kinds.contains(Kind::Skipped))
    steps << QStringLiteral(
        "Skipped stations were not touched; the reason is beside each one.");
  return steps.join(QLatin1Char(' '));
}

}  // namespace outcome
