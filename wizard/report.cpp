// SPDX-License-Identifier: BSD-3-Clause
#include "report.h"

#include "station/text.h"

namespace report {

// The list is built once, on first use, and the same object is returned on every later call; its
// order is the one SummaryColumn indexes.
const QStringList& summaryHeader() {
  static const QStringList header = {QStringLiteral("Model"), QStringLiteral("Mac Address"),
                                     QStringLiteral("Firmware now"), QStringLiteral("Status"),
                                     QStringLiteral("Details")};
  return header;
}

// The order here is the one ListColumn indexes, so a column added or moved must be changed in both
// places.
const QStringList& listHeader() {
  static const QStringList header = {QStringLiteral("Model Name"), QStringLiteral("Device Name"),
                                     QStringLiteral("Region"), QStringLiteral("Mac Address"),
                                     QStringLiteral("Firmware Version"), QStringLiteral("Role"),
                                     QStringLiteral("Order"), QStringLiteral("Upgrade")};
  return header;
}

namespace {
// Cells hold station texts and reach a terminal: control characters escaped.
QStringList shown(const QStringList& cells) {
  // Each cell is escaped on its own, before formatTable measures widths, so the widths count the
  // escaped text that is actually printed.
  QStringList out;
  for (const QString& c : cells)
    out.append(QString::fromStdString(station::escapeControls(c.toUtf8().toStdString())));
  return out;
}
}  // namespace

// Widths start from the header and grow to the widest escaped cell. With the header "Model" (5)
// and one row "AB-1234" (7), the width is 7 and that column is padded to 9 characters. Cells past
// the header's count are never measured or printed; a short row gets empty cells.
QString formatTable(const QStringList& header, const QList<QStringList>& rawRows) {
  QList<QStringList> rows;
  for (const QStringList& row : rawRows) rows.append(shown(row));
  QList<int> widths;
  for (const QString& h : header) widths.append(int(h.size()));
  for (const QStringList& row : rows)
    for (int c = 0; c < header.size() && c < row.size(); ++c)
      widths[c] = qMax(widths[c], int(row[c].size()));
  auto line = [&](const QStringList& cells) {
    QString out;
    for (int c = 0; c < header.size(); ++c) {
      const QString cell = c < cells.size() ? cells[c] : QString();
      // Every column but the last is padded to its width plus two spaces; the last is left as it
      // stands, so a long last cell is never cut.
      out += c + 1 < header.size() ? cell.leftJustified(widths[c] + 2) : cell;
    }
    // An empty last cell leaves only padding behind.
    while (out.endsWith(QLatin1Char(' '))) out.chop(1);
    return out + QLatin1Char('\n');
  };
  QString out = line(header);
  QStringList rule;
  // The rule takes each column's final width, so its dashes run as long as the widest cell or
  // header in that column.
  for (int w : widths) rule.append(QString(w, QLatin1Char('-')));
  out += line(rule);
  for (const QStringList& row : rows) out += line(row);
  return out;
}

}  // namespace report
