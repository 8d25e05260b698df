// SPDX-License-Identifier: BSD-3-Clause
// The summary as a plain text table: printed by the unattended mode, saved by
// the summary page's "Save report...", the same text both ways.
#pragma once

#include <QList>
#include <QStringList>

namespace report {

// Model, Mac Address, Firmware now, Status, Details.
const QStringList& summaryHeader();
// Model Name, Device Name, Region, Mac Address, Firmware Version, Role,
// Order, Upgrade.
const QStringList& listHeader();
// The list page's columns, as listHeader() names them.
enum ListColumn { kListModel, kListName, kListRegion, kListMac, kListFirmware, kListRole,
                  kListOrder, kListUpgrade };
// The summary's columns, as summaryHeader() names them.
enum SummaryColumn { kSumModel, kSumMac, kSumFirmware, kSumStatus, kSumDetails };

// Columns two spaces apart, a rule under the header, no trailing blanks.
QString formatTable(const QStringList& header, const QList<QStringList>& rows);
inline QString formatSummary(const QList<QStringList>& rows) {
  return formatTable(summaryHeader(), rows);
}

}  // namespace report
