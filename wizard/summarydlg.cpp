#include "summarydlg.h"

#include <QDebug>
#include <QSet>
#include <QTreeWidgetItem>

#include "page_flags.h"
#include "screenshots.h"
#include "ui_summarydlg.h"
#include "wizard_state.h"

QList<QStringList> summaryRows(const QList<Devices>& finished,
                               const QMap<QString, bool>& results) {
  QList<QStringList> rows;
  QSet<QString> shown;
  for (const Devices& d : finished) {
    if (shown.contains(d.macAddress)) continue;
    shown.insert(d.macAddress);
    const bool ok = results.value(d.macAddress, false);
    rows.append({d.modelName, d.macAddress, d.firmwareVersion,
                 ok ? QStringLiteral("Yes") : QStringLiteral("No")});
  }
  return rows;
}

summaryDlg::summaryDlg(QWidget* parent) : QDialog(parent, kPageFlags), m_sumDlg(new Ui::summaryDlg) {
  m_sumDlg->setupUi(this);
  setWindowFlags(kPageFlags);
  initializeTreeWdg();
  connect(this, &QDialog::rejected, this, &summaryDlg::on_m_staFinishBtn_clicked);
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
  for (const QStringList& row : summaryRows(finished, upgradeResultsCopy()))
    tree->addTopLevelItem(new QTreeWidgetItem(row));
  for (int c = 0; c < tree->columnCount(); ++c) tree->resizeColumnToContents(c);
}

void summaryDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  screenshots::capture(this, QStringLiteral("summary"));
}

void summaryDlg::on_m_staFinishBtn_clicked() {
  if (m_closed) return;
  m_closed = true;
  close();
  emit closeDone();
}
