// SPDX-License-Identifier: BSD-3-Clause
#include "summarydlg.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>
#include <QHeaderView>
#include <QSet>
#include <QStyle>
#include <QTreeWidgetItem>

#include "page_flags.h"
#include "report.h"
#include "ui_summarydlg.h"
#include "wizard_state.h"

// A recorded outcome always wins. Otherwise a missing or false result counts as Failed, keeping
// the firmware version; a true result with the note "up to date" is UpToDate; any other true
// result is Upgraded.
outcome::Station summaryOutcome(const Devices& d, const QMap<QString, bool>& results,
                                const QMap<QString, QString>& notes,
                                const QMap<QString, outcome::Station>& outcomes) {
  const auto it = outcomes.constFind(d.macAddress);
  if (it != outcomes.constEnd()) return *it;
  if (!results.value(d.macAddress, false))
    return {outcome::Kind::Failed, QString(), d.firmwareVersion};
  if (notes.value(d.macAddress) == QLatin1String("up to date"))
    return {outcome::Kind::UpToDate, QString(), QString()};
  return {outcome::Kind::Upgraded, QString(), d.firmwareVersion};
}

// Only a station's first entry produces a row, so the rows line up with summaryKinds, which skips
// the same duplicates.
QList<QStringList> summaryRows(const QList<Devices>& finished, const QMap<QString, bool>& results,
                               const QMap<QString, QString>& details,
                               const QMap<QString, QString>& notes,
                               const QMap<QString, outcome::Station>& outcomes) {
  QList<QStringList> rows;
  QSet<QString> shown;
  for (const Devices& d : finished) {
    if (shown.contains(d.macAddress)) continue;
    shown.insert(d.macAddress);
    const bool ok = results.value(d.macAddress, false);
    // A success shows its note, which may be empty; a failure shows its detail text.
    QString why = ok ? notes.value(d.macAddress) : details.value(d.macAddress);
    // A failure is never left without a reason: with no detail recorded, it says so.
    if (!ok && why.isEmpty()) why = QStringLiteral("no result was recorded");
    // The Status text comes from summaryOutcome, so a recorded outcome overrides what the result
    // and note alone would give.
    rows.append({d.modelName, d.macAddress, d.firmwareVersion,
                 outcome::statusText(summaryOutcome(d, results, notes, outcomes)), why});
  }
  return rows;
}

// This must skip duplicates exactly as summaryRows does: initializeTreeWdg pairs kinds[r] with
// rows[r], and reportOf pairs them as well.
QList<outcome::Kind> summaryKinds(const QList<Devices>& finished, const QMap<QString, bool>& results,
                                  const QMap<QString, QString>& notes,
                                  const QMap<QString, outcome::Station>& outcomes) {
  QList<outcome::Kind> kinds;
  QSet<QString> shown;
  for (const Devices& d : finished) {
    if (shown.contains(d.macAddress)) continue;
    shown.insert(d.macAddress);
    kinds.append(summaryOutcome(d, results, notes, outcomes).kind);
  }
  return kinds;
}

// For example: the table, one blank line, the headline, then the next step on its own line, which
// is left out when nextStep returns an empty text.
QString reportOf(const QList<QStringList>& rows, const QList<outcome::Kind>& kinds) {
  QString text = report::formatSummary(rows) + QLatin1Char('\n') + outcome::headline(kinds) +
                 QLatin1Char('\n');
  const QString next = outcome::nextStep(kinds);
  if (!next.isEmpty()) text += next + QLatin1Char('\n');
  return text;
}

namespace {

// Colour and icon together: the outcome must read without colour too.
void markStatus(QTreeWidgetItem* item, outcome::Kind kind, const QStyle* style) {
  // These starting values are kept for Upgraded, the only case that breaks straight out of the
  // switch.
  QStyle::StandardPixmap icon = QStyle::SP_DialogApplyButton;
  QColor colour(0x2e, 0x7d, 0x32);
  switch (kind) {
    case outcome::Kind::Upgraded: break;
    case outcome::Kind::UpToDate:
      icon = QStyle::SP_DialogYesButton;
      colour = QColor(0x15, 0x65, 0xc0);
      break;
    case outcome::Kind::Skipped:
      icon = QStyle::SP_MessageBoxInformation;
      colour = QColor(0x61, 0x61, 0x61);
      break;
    case outcome::Kind::Failed:
      icon = QStyle::SP_MessageBoxWarning;
      colour = QColor(0xb2, 0x4a, 0x00);
      break;
    case outcome::Kind::NotBack:
      icon = QStyle::SP_MessageBoxCritical;
      colour = QColor(0xc6, 0x28, 0x28);
      break;
  }
  item->setIcon(report::kSumStatus, style->standardIcon(icon));
  item->setForeground(report::kSumStatus, colour);
  // The kind is also stored as an int under Qt::UserRole, so the outcome can be read back from the
  // item without parsing its text.
  item->setData(report::kSumStatus, Qt::UserRole, int(kind));
}

}  // namespace

summaryDlg::summaryDlg(QWidget* parent)
    : WizardPage(parent, QStringLiteral("summary")), m_sumDlg(new Ui::summaryDlg) {
  m_sumDlg->setupUi(this);
  initializeTreeWdg();
}

summaryDlg::~summaryDlg() { delete m_sumDlg; }

void summaryDlg::initializeTreeWdg() {
  // With no finished stations, only the headline for an empty list is set; the tree stays empty,
  // m_kinds stays empty, and the next-step label is left as it is.
  const QList<Devices> finished = summaryDevicesCopy();
  if (finished.isEmpty()) {
    m_sumDlg->m_staHeadline->setText(outcome::headline({}));
    return;
  }
  qDebug() << "summaryDlg::initializeTreeWdg:the total number of device list is "
           << finished.size();
  for (const Devices& d : finished)
    qDebug() << "summaryDlg::initializeTreeWdg:the MAC Address is " << d.macAddress;
  QTreeWidget* tree = m_sumDlg->m_staTreeWdt;
  const QMap<QString, bool> results = upgradeResultsCopy();
  const QMap<QString, QString> notes = upgradeNotesCopy();
  const QMap<QString, outcome::Station> outcomes = upgradeOutcomesCopy();
  // m_kinds is kept because reportText rebuilds the report from the tree's texts and needs the
  // kinds to go with them.
  m_kinds = summaryKinds(finished, results, notes, outcomes);
  const QList<QStringList> rows = summaryRows(finished, results, upgradeDetailsCopy(), notes, outcomes);
  for (int r = 0; r < rows.size(); ++r) {
    auto* item = new QTreeWidgetItem(rows[r]);
    // Each cell's full text becomes its tooltip, since columns may be narrowed below their
    // contents.
    for (int c = 0; c < item->columnCount(); ++c) item->setToolTip(c, rows[r].value(c));
    markStatus(item, m_kinds.value(r), style());
    tree->addTopLevelItem(item);
  }
  // Every column but the last is fitted to its contents, then capped at this width.
  const int widest = kWidestColumn;
  // The last column takes what is left (elided, whole in its tooltip).
  for (int c = 0; c + 1 < tree->columnCount(); ++c) {
    tree->resizeColumnToContents(c);
    if (tree->columnWidth(c) > widest) tree->setColumnWidth(c, widest);
  }
  tree->header()->setStretchLastSection(true);
  const QString headline = outcome::headline(m_kinds);
  // The headline is HTML-escaped before it is wrapped in bold tags, so any markup characters in it
  // are shown as text.
  m_sumDlg->m_staHeadline->setText(QStringLiteral("<b>%1</b>").arg(headline.toHtmlEscaped()));
  m_sumDlg->m_staNextLabel->setText(outcome::nextStep(m_kinds));
  qDebug().noquote() << headline;
}

void summaryDlg::on_m_staFinishBtn_clicked() { finish(); }

// The rows are read back from the tree, so the saved or printed report has the same cells, in the
// same order, as the page shows.
QString summaryDlg::reportText() const {
  const QTreeWidget* tree = m_sumDlg->m_staTreeWdt;
  QList<QStringList> rows;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QStringList row;
    for (int c = 0; c < tree->columnCount(); ++c) row.append(tree->topLevelItem(i)->text(c));
    rows.append(row);
  }
  return reportOf(rows, m_kinds);
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failure at any
// of the three steps leaves an existing file at path as it was. The error text is written only
// when error is not null.
bool summaryDlg::saveReport(const QString& path, QString* error) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
      file.write(reportText().toUtf8()) < 0 || !file.commit()) {
    if (error != nullptr) *error = file.errorString();
    return false;
  }
  return true;
}

void summaryDlg::on_m_staSaveBtn_clicked() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save report"),
                                                    QStringLiteral("upgrade-report.txt"),
                                                    QStringLiteral("Text files (*.txt)"));
  // An empty path means the dialog was cancelled; nothing is written and no message is shown.
  if (path.isEmpty()) return;
  QString error;
  if (!saveReport(path, &error))
    QMessageBox::warning(this, QStringLiteral("Attention"),
                         QStringLiteral("The report could not be saved to %1: %2").arg(path, error));
}
