#include "packages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace packages {

namespace {
const char kFirmwareName[] = "fw_upgrade.2_3_1.merid_no_diag.QVX_70110_3100_VT.bin";
const char kBinName[] = "bin_upgrade.2_3_1.MERID.bin";
const char kHwVersionName[] = "hw_version.txt";

const Row kRD200NA = {"RD200v2", "NA",
                      "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_US(RD200v2 NA).kvr",
                      "paramconfig.2_3_1.RD200v2_US.bin", "Rename RD200v2 NA file successfully"};
const Row kRD200CE = {"RD200v2", "CE",
                      "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_EU(RD200v2 CE).kvr",
                      "paramconfig.2_3_1.RD200v2_CE.bin", "Rename RD200v2 CE file successfully"};
const Row kRD100NA = {"RD100", "NA",
                      "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD200v2_US(RD100 NA).kvr",
                      "paramconfig.2_3_1.RD200v2_US.bin", "Rename RD100 NA file successfully"};
const Row kRD400CE = {"RD400v2", "CE",
                      "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD400v2_EU(RD400v2 CE).kvr",
                      "paramconfig.2_3_1.RD400v2_EU.bin", "Rename RD400v2 CE file successfully"};
const Row kRD400NA = {"RD400v2", "NA",
                      "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD400v2_US(RD400v2 NA).kvr",
                      "paramconfig.2_3_1.RD400v2_US.bin", "Rename RD400v2 NA file successfully"};
const Row kRD300CE = {"RD300v2", "CE",
                      "upgrade_2_3_1.merid_no_diag.QVX_70110_3100_VT.RD400v2_EU(RD300v2 CE).kvr",
                      "paramconfig.2_3_1.RD400v2_EU.bin", "Rename RD300 CE file successfully"};
}  // namespace

const QList<Row>& table() {
  static const QList<Row> rows = {kRD200NA, kRD200CE, kRD100NA, kRD400CE, kRD400NA, kRD300CE};
  return rows;
}

const QList<Row>& renameOrder() {
  static const QList<Row> rows = {kRD200NA, kRD200CE, kRD100NA, kRD400NA, kRD400CE, kRD300CE};
  return rows;
}

QString kvrPath(const QString& root, const Row& row) {
  return root + QLatin1Char('/') + QLatin1String(row.archive);
}

QString rarPath(const QString& root, const Row& row) {
  QString path = kvrPath(root, row);
  path.chop(3);
  return path + QLatin1String("rar");
}

QString unpackFolder(const QString& root, const Row& row) {
  return root + QLatin1String("/upgrade/") + QLatin1String(row.model) + QLatin1Char('/') +
         QLatin1String(row.region);
}

QStringList checkedFiles(const QString& root, const Row& row) {
  const QString folder = unpackFolder(root, row) + QLatin1Char('/');
  return {folder + QLatin1String(kBinName), folder + QLatin1String(kFirmwareName),
          folder + QLatin1String(kHwVersionName), folder + QLatin1String(row.paramCheck)};
}

QString archiverProgram(const QString& root) {
  const QFileInfo bundled(root + QLatin1String("/7z"));
  if (bundled.isFile() && bundled.isExecutable()) return bundled.filePath();
  return QStringLiteral("7z");
}

QStringList archiverArguments(const QString& root, const Row& row) {
  // -y: a folder left partly unpacked must not stall on an overwrite question.
  return {QStringLiteral("e"), rarPath(root, row), QStringLiteral("-o") + unpackFolder(root, row),
          QStringLiteral("-y")};
}

TransferFiles transferFiles(const QString& root, const QString& model, const QString& region) {
  TransferFiles files;
  const bool na = region == QLatin1String("NA");
  const char* param = nullptr;
  if (model == QLatin1String("RD200v2"))
    param = na ? "paramconfig.2_3_1.RD200v2_US.bin" : "paramconfig.2_3_1.RD200v2_EU.bin";
  else if (model == QLatin1String("RD100"))
    param = "paramconfig.2_3_1.RD200v2_US.bin";
  else if (model == QLatin1String("RD400v2"))
    param = na ? "paramconfig.2_3_1.RD400v2_US.bin" : "paramconfig.2_3_1.RD400v2_EU.bin";
  else if (model == QLatin1String("RD300v2"))
    param = "paramconfig.2_3_1.RD400v2_EU.bin";
  if (param == nullptr) return files;
  const QString folder = root + QLatin1String("/upgrade/") + model + QLatin1Char('/') + region;
  files.known = true;
  files.firmware = folder + QLatin1Char('/') + QLatin1String(kFirmwareName);
  files.bin = folder + QLatin1Char('/') + QLatin1String(kBinName);
  files.parameter = folder + QLatin1Char('/') + QLatin1String(param);
  return files;
}

QString targetVersionText(const QString& model) {
  if (model == QLatin1String("RD200v2") || model == QLatin1String("RD100"))
    return QStringLiteral(" Firmware to V0.2.0.9");
  if (model == QLatin1String("RD400v2") || model == QLatin1String("RD300v2"))
    return QStringLiteral(" Firmware to V0.2.0.8");
  return QString();
}

QString upgradeLine(const QString& model, const QString& region) {
  return QStringLiteral("Upgrade ") + model + targetVersionText(model) + region;
}

bool removeDirectoryTree(const QString& path) {
  QDir dir(path);
  if (!dir.exists()) return false;
  bool ok = true;
  const QFileInfoList entries = dir.entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    // isDir() follows links, so a link must be recognised first.
    if (entry.isSymLink() || !entry.isDir())
      ok = QFile::remove(entry.absoluteFilePath()) && ok;
    else
      ok = removeDirectoryTree(entry.absoluteFilePath()) && ok;
  }
  return dir.rmdir(dir.absolutePath()) && ok;
}

}  // namespace packages
