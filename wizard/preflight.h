// SPDX-License-Identifier: BSD-3-Clause
// What each station will get from the package folder, decided before any
// station is contacted: the list page shows it, and the upgrade run skips a
// station whose files are not there instead of reading and sending anything.
#pragma once

#include <QMap>
#include <QString>

namespace preflight {

struct Plan {
  bool ok = false;
  QString target;   // version the package brings, e.g. "V0.2.0.9"
  QString archive;  // file name of the package's archive
  QString reason;   // why the station is skipped, when !ok
};

// From the folder as it is before unpacking: a package is there when its
// archive is (in kvr or rar form) or its files are already unpacked.
Plan planFor(const QString& root, const QString& model, const QString& region);

// The list page's text for one station.
QString planText(const Plan& plan);

// Said once on the list page when the package folder is missing; empty
// otherwise.
QString folderProblem(const QString& root);

// Problems of the unpacking run, per package (packageKey), such as "7-Zip
// failed (exit 2)".
using UnpackProblems = QMap<QString, QString>;
QString packageKey(const QString& model, const QString& region);

// Why the files of model/region cannot be sent from root now (after
// unpacking); empty when all three are in place.
QString transferProblem(const QString& root, const QString& model, const QString& region,
                        const UnpackProblems& problems);

}  // namespace preflight
