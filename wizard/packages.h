// SPDX-License-Identifier: BSD-3-Clause
// The firmware package set on disk: archive and folder names, the reading
// of an archive into a private folder, the files sent per model and region,
// and the texts derived from them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace station {
class PrivateFolder;
}

namespace packages {

struct Row {
  const char* model;
  const char* region;
  const char* archive;     // kvr form; the rar form differs only in its extension
  const char* paramCheck;  // parameter file expected after unpacking
};

inline bool operator==(const Row& a, const Row& b) {
  return QLatin1String(a.model) == QLatin1String(b.model) &&
         QLatin1String(a.region) == QLatin1String(b.region);
}

// In unpacking order.
const QList<Row>& table();

QString kvrPath(const QString& root, const Row& row);
QString rarPath(const QString& root, const Row& row);
QString unpackFolder(const QString& root, const Row& row);
QStringList checkedFiles(const QString& root, const Row& row);

// The row's archive in root: the kvr form, else the rar form a crashed
// older run may have left; empty when neither is a file there.
QString archiveIn(const QString& root, const Row& row);

// Reads the row's files out of archive, in-process; with folder null only
// checks them, else writes them to folder/upgrade/MODEL/REGION (a private
// folder, see station::PrivateFolder). Empty when done, else why the
// package is refused. May take a while: not for the GUI thread.
QString unpackPackage(const QString& archive, const Row& row, station::PrivateFolder* folder);

struct TransferFiles {
  bool known = false;  // false: no package for the model
  QString firmware;
  QString bin;
  QString parameter;
};
TransferFiles transferFiles(const QString& root, const QString& model, const QString& region);

// " Firmware to V0.2.0.9" / " Firmware to V0.2.0.8" / "" by model.
QString targetVersionText(const QString& model);
// The progress page's model line.
QString upgradeLine(const QString& model, const QString& region);

// Deletes the folder and everything in it. Symbolic links are removed as
// links; what they point at is left alone.
bool removeDirectoryTree(const QString& path);

}  // namespace packages
