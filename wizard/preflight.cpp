// SPDX-License-Identifier: BSD-3-Clause
#include "preflight.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "packages.h"
#include "station/packages.h"

namespace preflight {

namespace {

// This is a linear search of the static table. The returned pointer stays valid because table()
// returns a reference to a list that lives for the whole run.
const packages::Row* rowOf(const QString& model, const QString& region) {
  for (const packages::Row& row : packages::table())
    if (model == QLatin1String(row.model) && region == QLatin1String(row.region)) return &row;
  return nullptr;
}

}  // namespace

QString packageKey(const QString& model, const QString& region) {
  return model + QLatin1Char(' ') + region;
}

// The checks run in this order: known model, table row, already up to date, folder present,
// archive present, archive readable. An up-to-date station is therefore ok even when the package
// folder is missing.
Plan planFor(const QString& root, const QString& model, const QString& region,
             const QString& firmware) {
  Plan plan;
  const packages::TransferFiles files = packages::transferFiles(root, model, region);
  if (!files.known) {
    plan.reason = QStringLiteral("model not supported");
    return plan;
  }
  const packages::Row* row = rowOf(model, region);
  if (row == nullptr) {
    plan.reason = QStringLiteral("no package for ") + packageKey(model, region);
    return plan;
  }
  // " Firmware to V0.2.0.9": the version is the last word.
  plan.target = packages::targetVersionText(model).section(QLatin1Char(' '), -1);
  plan.archive = QLatin1String(row->archive);
  // Nothing new to bring: no package needed, and none is sent.
  if (!firmware.isEmpty() && station::runsTargetVersion(firmware.toStdString())) {
    plan.ok = true;
    plan.upToDate = true;
    return plan;
  }
  if (!QFileInfo(root).isDir()) {
    plan.reason = QStringLiteral("no package folder");
    return plan;
  }
  plan.archivePath = packages::archiveIn(root, *row);
  if (plan.archivePath.isEmpty()) {
    plan.reason = QStringLiteral("no package: ") + plan.archive + QStringLiteral(" missing");
    return plan;
  }
  // With a null folder the archive is only read and checked, and nothing is written to disk.
  const QString refused = packages::unpackPackage(plan.archivePath, *row, nullptr);
  if (!refused.isEmpty()) {
    plan.reason = QStringLiteral("package refused: ") + refused;
    // A refused plan carries no path, so nothing can be sent from it.
    plan.archivePath.clear();
    return plan;
  }
  plan.bytes = QFileInfo(plan.archivePath).size();
  plan.ok = true;
  return plan;
}

QString planText(const Plan& plan) {
  if (plan.upToDate) return QStringLiteral("up to date");
  if (plan.ok) return plan.target + QStringLiteral(" from ") + plan.archive;
  return QStringLiteral("skipped: ") + plan.reason;
}

QString folderContents(const QString& root) {
  QStringList lines;
  for (const packages::Row& row : packages::table()) {
    const QString archive = packages::archiveIn(root, row);
    if (archive.isEmpty()) continue;
    const QString version = packages::targetVersionText(QLatin1String(row.model)).section(QLatin1Char(' '), -1);
    lines << QStringLiteral("%1 %2%3: %4")
                 .arg(QLatin1String(row.model), version, QLatin1String(row.region),
                      QFileInfo(archive).fileName());
  }
  const QString folder = QDir::toNativeSeparators(root);
  if (lines.isEmpty()) return QStringLiteral("no packages found in ") + folder;
  return QStringLiteral("Packages found in %1:\n").arg(folder) + lines.join(QLatin1Char('\n'));
}

QString folderProblem(const QString& root) {
  // An empty result means the folder exists. Whether it holds any package is left to planFor.
  if (QFileInfo(root).isDir()) return QString();
  return QStringLiteral("The package folder %1 does not exist, so no device can be upgraded. Put "
                        "the firmware archives there (or start the program with --package-root "
                        "DIR), then click Refresh.")
      .arg(QDir::toNativeSeparators(root));
}

}  // namespace preflight
