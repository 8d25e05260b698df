// SPDX-License-Identifier: BSD-3-Clause
#include "packages.h"

#include "station/archive.h"
#include "station/packages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace packages {

namespace {
const char* const kFirmwareName = station::kFirmwareFile;
const char* const kBinName = station::kBinFile;
const char* const kHwVersionName = station::kHwVersionFile;

// Names come from the shared package table.
Row fromTable(const char* model, const char* region) {
  // The Row keeps the c_str() pointers of the shared package's strings, so it is valid only as
  // long as those strings are neither changed nor destroyed.
  const station::Package* p = station::findPackage(model, region);
  return {p->model.c_str(), p->region.c_str(), p->archive.c_str(), p->checkedParam.c_str()};
}

const Row kRD200NA = fromTable("RD200v2", "NA");
const Row kRD200CE = fromTable("RD200v2", "CE");
const Row kRD100NA = fromTable("RD100", "NA");
const Row kRD400CE = fromTable("RD400v2", "CE");
const Row kRD400NA = fromTable("RD400v2", "NA");
const Row kRD300CE = fromTable("RD300v2", "CE");
}  // namespace

const QList<Row>& table() {
  // The list is built on the first call and then returned by reference. rowOf in preflight relies
  // on its element addresses staying stable.
  static const QList<Row> rows = {kRD200NA, kRD200CE, kRD100NA, kRD400CE, kRD400NA, kRD300CE};
  return rows;
}

QString kvrPath(const QString& root, const Row& row) {
  return root + QLatin1Char('/') + QLatin1String(row.archive);
}

QString rarPath(const QString& root, const Row& row) {
  // The last three characters are replaced, so "x.kvr" becomes "x.rar". This works only because
  // every archive name ends in a three-letter extension.
  QString path = kvrPath(root, row);
  path.chop(3);
  return path + QLatin1String("rar");
}

// Each row has its own folder, root/upgrade/MODEL/REGION, for example root/upgrade/RD200v2/NA.
QString unpackFolder(const QString& root, const Row& row) {
  return root + QLatin1String("/upgrade/") + QLatin1String(row.model) + QLatin1Char('/') +
         QLatin1String(row.region);
}

// These are the four files expected in the row's unpack folder: the bin, the firmware, the
// hardware-version file and the row's own parameter file.
QStringList checkedFiles(const QString& root, const Row& row) {
  const QString folder = unpackFolder(root, row) + QLatin1Char('/');
  return {folder + QLatin1String(kBinName), folder + QLatin1String(kFirmwareName),
          folder + QLatin1String(kHwVersionName), folder + QLatin1String(row.paramCheck)};
}

// The kvr form is tried first, so it wins when both forms exist. isFile() rejects a missing path
// and a directory alike.
QString archiveIn(const QString& root, const Row& row) {
  for (const QString& path : {kvrPath(root, row), rarPath(root, row)})
    if (QFileInfo(path).isFile()) return path;
  return QString();
}

QString unpackPackage(const QString& archive, const Row& row, station::PrivateFolder* folder) {
  const station::Package* p = station::findPackage(row.model, row.region);
  if (p == nullptr) return QStringLiteral("no package for ") + QLatin1String(row.model);
  const std::vector<station::Wanted> entries = station::packageEntries(*p);
  // dir stays empty when folder is null, and extractPackage then gets an empty destination for the
  // check-only mode.
  std::string dir;
  if (folder != nullptr) {
    // Every name is announced before it exists, so that a signal removes it too.
    const std::string model = row.model, region = row.region;
    // The three nested folders are tracked outer to inner, and then each entry is tracked. The
    // first refused track stops the unpack before anything is created.
    for (const std::string& sub : {std::string("upgrade"), "upgrade/" + model, "upgrade/" + model + "/" + region})
      if (!folder->track(sub)) return QStringLiteral("too many files to unpack");
    for (const station::Wanted& w : entries)
      if (!folder->track("upgrade/" + model + "/" + region + "/" + w.name))
        return QStringLiteral("too many files to unpack");
    dir = folder->path() + "/upgrade/" + model + "/" + region;
    if (!QDir().mkpath(QString::fromStdString(dir))) return QStringLiteral("cannot make the unpack folder");
  }
  std::string why;
  // encodeName gives the path in the file system's local encoding. Success is the empty string,
  // and any refusal passes on the library's reason unchanged.
  if (station::extractPackage(QFile::encodeName(archive).toStdString(), entries, dir, &why)) return QString();
  return QString::fromStdString(why);
}

// A model is known only when the station table names a parameter file for it. The paths follow the
// same root/upgrade/MODEL/REGION layout as unpackFolder.
TransferFiles transferFiles(const QString& root, const QString& model, const QString& region) {
  TransferFiles files;
  const std::string param =
      station::sentParameterFile(model.toStdString(), region.toStdString());
  if (param.empty()) return files;
  const QString folder = root + QLatin1String("/upgrade/") + model + QLatin1Char('/') + region;
  files.known = true;
  files.firmware = folder + QLatin1Char('/') + QLatin1String(kFirmwareName);
  files.bin = folder + QLatin1Char('/') + QLatin1String(kBinName);
  files.parameter = folder + QLatin1Char('/') + QString::fromStdString(param);
  return files;
}

QString targetVersionText(const QString& model) {
  const std::string version = station::targetVersion(model.toStdString());
  if (version.empty()) return QString();
  return QStringLiteral(" Firmware to ") + QString::fromStdString(version);
}

QString upgradeLine(const QString& model, const QString& region) {
  return QStringLiteral("Upgrade ") + model + targetVersionText(model) + region;
}

bool removeDirectoryTree(const QString& path) {
  QDir dir(path);
  // A missing folder returns false at once and nothing is touched.
  if (!dir.exists()) return false;
  bool ok = true;
  const QFileInfoList entries = dir.entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  // The call comes before "&& ok", so one failed entry does not stop the others from being
  // removed; ok only remembers the failure.
  for (const QFileInfo& entry : entries) {
    // isDir() follows links, so a link must be recognised first.
    if (entry.isSymLink() || !entry.isDir())
      ok = QFile::remove(entry.absoluteFilePath()) && ok;
    else
      ok = removeDirectoryTree(entry.absoluteFilePath()) && ok;
  }
  // rmdir is still tried after a failed entry. It then fails on the non-empty folder, and the
  // result is false.
  return dir.rmdir(dir.absolutePath()) && ok;
}

}  // namespace packages
