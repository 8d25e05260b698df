// SPDX-License-Identifier: BSD-3-Clause
#include "summarydlg.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>
#include <QSet>
#include <QTreeWidgetItem>

#include "report.h"
#include "ui_summarydlg.h"
#include "wizard_state.h"

QList<QStringList> summaryRows(const QList<Devices>& finished, const QMap<QString, bool>& results,
                               const QMap<QString, QString>& details,
                               const QMap<QString, QString>& notes) {
  QList<QStringList> rows;
  QSet<QString> shown;
  for (const Devices& d : finished) {
    if (shown.contains(d.macAddress)) continue;
    shown.insert(d.macAddress);
    const bool ok = results.value(d.macAddress, false);
    QString why = ok ? notes.value(d.macAddress) : details.value(d.macAddress);
    if (!ok && why.isEmpty()) why = QStringLiteral("no result was recorded");
    rows.append({d.modelName, d.macAddress, d.firmwareVersion,
                 ok ? QStringLiteral("Yes") : QStringLiteral("No"), why});
  }
  return rows;
}

summaryDlg::summaryDlg(QWidget* parent)
    : WizardPage(parent, QStringLiteral("summary")), m_sumDlg(new Ui::summaryDlg) {
  m_sumDlg->setupUi(this);
  initializeTreeWdg();
}

summaryDlg::~summaryDlg() { delete m_sumDlg; }

void summaryDlg::initializeTreeWdg() {
  const QList<Devices> finished = summaryDevicesCopy();
  if (finished.isEmpty()) return;
  qDebug() << "summaryDlg::initializeTreeWdg:the total number of device list is "
           << finished.size();
  for (const Devices& d : finished)
    qDebug() << "summaryDlg::initializeTreeWdg:the MAC Address is " << d.macAddress;
  QTreeWidget* tree = m_sumDlg->m_staTreeWdt;
  for (const QStringList& row :
       summaryRows(finished, upgradeResultsCopy(), upgradeDetailsCopy(), upgradeNotesCopy())) {
    auto* item = new QTreeWidgetItem(row);
    item->setToolTip(4, row.value(4));
    tree->addTopLevelItem(item);
  }
  for (int c = 0; c < tree->columnCount(); ++c) tree->resizeColumnToContents(c);
}

void summaryDlg::on_m_staFinishBtn_clicked() { finish(); }

QString summaryDlg::reportText() const {
  const QTreeWidget* tree = m_sumDlg->m_staTreeWdt;
  QList<QStringList> rows;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QStringList row;
    for (int c = 0; c < tree->columnCount(); ++c) row.append(tree->topLevelItem(i)->text(c));
    rows.append(row);
  }
  return report::formatSummary(rows);
}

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
  if (path.isEmpty()) return;
  QString error;
  if (!saveReport(path, &error))
    QMessageBox::warning(this, QStringLiteral("Attention"),
                         QStringLiteral("The report could not be saved to %1: %2").arg(path, error));
}
