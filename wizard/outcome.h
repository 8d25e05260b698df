// SPDX-License-Identifier: BSD-3-Clause
// What became of each station, in the few words the summary page, the
// unattended table and the saved report share, and what to do next.
#pragma once

#include <QList>
#include <QString>

namespace outcome {

// One fixed set: a person must tell "safe to retry" from "power-cycle it".
enum class Kind {
  Upgraded,
  UpToDate,
  Skipped,     // nothing was sent
  Failed,      // still on its old firmware (nothing was activated)
  NotBack,     // restarted and did not answer again
};

struct Station {
  Kind kind = Kind::Failed;
  QString reason;   // Skipped: why
  QString version;  // Failed: the firmware it still runs
};

// "Upgraded", "Up to date", "Skipped: no package folder",
// "Failed: still on V0.2.0.7, safe to retry",
// "Not back after restart: power-cycle it, then run again".
QString statusText(const Station& s);

// Upgraded and up to date are fine; everything else needs the person.
inline bool isSuccess(Kind k) { return k == Kind::Upgraded || k == Kind::UpToDate; }

// A station the run did not touch: up to date, or skipped for the reason
// of its plan (none: it could be upgraded but was not chosen).
Station untouched(bool upToDate, const QString& skippedBecause);

// "2 of 3 stations upgraded, 1 skipped"; the empty run says so.
QString headline(const QList<Kind>& kinds);

// One sentence per kind of trouble, in the order a person should act;
// empty when nothing is left to do.
QString nextStep(const QList<Kind>& kinds);

}  // namespace outcome
