// SPDX-License-Identifier: BSD-3-Clause
// What each station will get from the package folder, decided before any
// station is contacted: the list page shows it, and the upgrade run skips a
// station whose package is missing or refused instead of reading and
// sending anything.
#pragma once

#include <QString>

namespace preflight {

struct Plan {
  bool ok = false;
  bool upToDate = false;  // the station already runs the target version
  QString target;         // version the package brings, e.g. "V0.2.0.9"
  QString archive;        // file name of the package's archive
  QString archivePath;    // where it is, when ok and not up to date
  QString reason;         // why the station is skipped, when !ok
  qint64 bytes = 0;       // size of the archive, when ok and not up to date
};

// From the package folder: a package is there when its archive (kvr form,
// or the rar form an older run left) holds every file it needs, each
// plausible (the archive is read, nothing is written). firmware is the
// version the station reports; empty when it is to be flashed whatever it
// runs.
Plan planFor(const QString& root, const QString& model, const QString& region,
             const QString& firmware = QString());

// The list page's text for one station.
QString planText(const Plan& plan);

// Said once on the list page when the package folder is missing; empty
// otherwise.
QString folderProblem(const QString& root);

// The welcome page's account of the package folder: a line per archive
// found there ("RD200v2 V0.2.0.9NA: <archive>"), or "no packages found in
// <folder>". Only looks for the files; reading them is the scan's work.
QString folderContents(const QString& root);

QString packageKey(const QString& model, const QString& region);

}  // namespace preflight
