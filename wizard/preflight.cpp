// SPDX-License-Identifier: BSD-3-Clause
#include "preflight.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "packages.h"

namespace preflight {

namespace {

const packages::Row* rowOf(const QString& model, const QString& region) {
  for (const packages::Row& row : packages::table())
    if (model == QLatin1String(row.model) && region == QLatin1String(row.region)) return &row;
  return nullptr;
}

bool allExist(const QStringList& files) {
  for (const QString& f : files)
    if (!QFileInfo(f).isFile()) return false;
  return true;
}

QStringList transferPaths(const packages::TransferFiles& f) {
  return {f.firmware, f.bin, f.parameter};
}

}  // namespace

QString packageKey(const QString& model, const QString& region) {
  return model + QLatin1Char(' ') + region;
}

Plan planFor(const QString& root, const QString& model, const QString& region) {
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
  if (!QFileInfo(root).isDir()) {
    plan.reason = QStringLiteral("no package folder");
    return plan;
  }
  const bool archived = QFileInfo(packages::kvrPath(root, *row)).isFile() ||
                        QFileInfo(packages::rarPath(root, *row)).isFile();
  const bool unpacked = allExist(packages::checkedFiles(root, *row)) &&
                        allExist(transferPaths(files));
  if (!archived && !unpacked) {
    plan.reason = QStringLiteral("no package: ") + plan.archive + QStringLiteral(" missing");
    return plan;
  }
  plan.ok = true;
  return plan;
}

QString planText(const Plan& plan) {
  if (plan.ok) return plan.target + QStringLiteral(" from ") + plan.archive;
  return QStringLiteral("skipped: ") + plan.reason;
}

QString folderProblem(const QString& root) {
  if (QFileInfo(root).isDir()) return QString();
  return QStringLiteral("The package folder %1 does not exist, so no device can be upgraded. Put "
                        "the firmware archives there (or start the program with --package-root "
                        "DIR), then click Refresh.")
      .arg(QDir::toNativeSeparators(root));
}

QString transferProblem(const QString& root, const QString& model, const QString& region,
                        const UnpackProblems& problems) {
  const packages::TransferFiles files = packages::transferFiles(root, model, region);
  if (!files.known) return QStringLiteral("model not supported");
  const QStringList paths = transferPaths(files);
  if (allExist(paths)) return QString();
  const QString unpack = problems.value(packageKey(model, region));
  if (!unpack.isEmpty()) return unpack;
  const Plan plan = planFor(root, model, region);
  if (!plan.ok) return plan.reason;
  for (const QString& path : paths)
    if (!QFileInfo(path).isFile())
      return QStringLiteral("%1 not in archive %2").arg(QFileInfo(path).fileName(), plan.archive);
  return QString();
}

}  // namespace preflight
