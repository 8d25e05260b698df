// SPDX-License-Identifier: BSD-3-Clause
#include "listinfordlg.h"

#include <QDebug>
#include <QSet>
#include <QTimer>
#include <QTreeWidgetItem>

#include "preflight.h"
#include "processdlg.h"
#include "promptdialog.h"
#include "ui_listinfordlg.h"
#include "wizard_state.h"

listInforDlg::listInforDlg(QWidget* parent)
    : WizardPage(parent, QStringLiteral("list")),
      m_listDlg(new Ui::listInforDlg),
      m_scanThread(makeWorker<scanThread>(QStringLiteral("the scan"))),
      m_refreshTimer(new QTimer(this)) {
  qDebug() << "initialize the List Information Dialog";
  m_listDlg->setupUi(this);
  m_listDlg->m_listNextBtn->setEnabled(false);
  m_listDlg->m_listRefreshBtn->setEnabled(false);
  m_refreshTimer->setObjectName(QStringLiteral("m_refreshTimer"));
  m_refreshTimer->setSingleShot(true);
  connect(m_refreshTimer, &QTimer::timeout, this, &listInforDlg::enableButtons);

  // Connected before the first start, so the notice and the result of a
  // quick scan cannot be lost.
  connect(m_scanThread, &scanThread::showProm, this, &listInforDlg::showPromptDlg);
  connect(m_scanThread, &scanThread::finishScan, this, &listInforDlg::updateTreeWidget);
  connect(m_scanThread, &scanThread::finishScan, this, &listInforDlg::closePromptDlg);
  m_scanThread->start();
}

listInforDlg::~listInforDlg() { delete m_listDlg; }

void listInforDlg::on_m_listNextBtn_clicked() {
  qDebug() << "Click the list page 'Next' button";
  QList<QString> forced;
  QTreeWidget* tree = m_listDlg->m_inforTree;
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (tree->topLevelItem(i)->checkState(5) == Qt::Checked) forced.append(tree->topLevelItem(i)->text(3));
  setForcedStations(forced);
  openNext(new processDlg(this));
}

void listInforDlg::on_m_listRefreshBtn_clicked() {
  qDebug() << "clicked 'Refresh' button in the scan list page";
  m_listDlg->m_listRefreshBtn->setEnabled(false);
  qDebug() << "Disabled 'Refresh' button.";
  m_listDlg->m_listNextBtn->setEnabled(false);
  qDebug() << "Disabled 'Next' button";
  m_refreshTimer->start(wizardHooks().refreshDelayMs);
}

void listInforDlg::updateTreeWidget(QList<Devices> list) {
  setSelectedDevices(list);
  QTreeWidget* tree = m_listDlg->m_inforTree;
  tree->clear();
  const QString root = packageRoot();
  QSet<QString> shown;
  for (const Devices& d : list) {
    // A station seen through two adapters is listed once.
    if (shown.contains(d.macAddress)) continue;
    shown.insert(d.macAddress);
    preflight::Plan planned;
    if (!scanPlanOf(d.macAddress, &planned))
      planned = preflight::planFor(root, d.modelName, d.region,
                                   isForced(d.macAddress) ? QString() : d.firmwareVersion);
    const QString plan = preflight::planText(planned);
    qDebug().noquote() << "Plan for" << d.macAddress + QLatin1Char(':') << plan;
    auto* item = new QTreeWidgetItem(
        QStringList{d.modelName, d.deviceName, d.region, d.macAddress, d.firmwareVersion, plan});
    item->setToolTip(5, plan);
    // Flashing a station again is the user's choice, station by station.
    if (planned.upToDate) {
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(5, Qt::Unchecked);
      item->setToolTip(5, QStringLiteral("Tick to flash this station again"));
    }
    tree->addTopLevelItem(item);
  }
  // A missing folder is said once here, not on every row.
  const QString folder = preflight::folderProblem(root);
  m_listDlg->m_packageLabel->setText(folder);
  m_listDlg->m_packageLabel->setVisible(!folder.isEmpty());
  if (!folder.isEmpty()) qDebug().noquote() << folder;
  for (int c = 0; c < tree->columnCount(); ++c) tree->resizeColumnToContents(c);
  m_listDlg->m_listNextBtn->setEnabled(!list.isEmpty());
  m_listDlg->m_listRefreshBtn->setEnabled(true);
  screenshot();
}

void listInforDlg::enableButtons() { m_scanThread->start(); }

void listInforDlg::closePromptDlg(QList<Devices> list) {
  Q_UNUSED(list);
  if (m_prompt == nullptr) return;
  promptDialog* prompt = m_prompt;
  m_prompt = nullptr;
  prompt->close();
  prompt->deleteLater();
}

void listInforDlg::showPromptDlg() {
  m_prompt = new promptDialog(this);
  m_prompt->exec();
}
