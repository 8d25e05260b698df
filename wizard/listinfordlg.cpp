// SPDX-License-Identifier: BSD-3-Clause
#include "listinfordlg.h"

#include <QDebug>
#include <QHeaderView>
#include <QMap>
#include <QSignalBlocker>
#include <QSet>
#include <QTimer>
#include <QTreeWidgetItem>

#include "preflight.h"
#include "processdlg.h"
#include "promptdialog.h"
#include "page_flags.h"
#include "report.h"
#include "run_plan.h"
#include "ui_listinfordlg.h"
#include "wizard_state.h"

// The scan worker is created here and connected before its first start. Next and Refresh stay
// disabled until a scan result arrives.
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
  // Refresh waits refreshDelayMs through this single-shot timer, whose timeout starts the scan
  // thread again.
  connect(m_refreshTimer, &QTimer::timeout, this, &listInforDlg::enableButtons);
  m_listDlg->m_planLabel->clear();
  QHeaderView* header = m_listDlg->m_inforTree->header();
  header->setStretchLastSection(true);
  header->setSectionResizeMode(QHeaderView::Interactive);
  // Ticking or unticking a station recomputes the schedule. updateTreeWidget and updateSchedule
  // block this signal while they edit items.
  connect(m_listDlg->m_inforTree, &QTreeWidget::itemChanged, this, &listInforDlg::updateSchedule);

  // Connected before the first start, so the notice and the result of a
  // quick scan cannot be lost.
  connect(m_scanThread, &scanThread::showProm, this, &listInforDlg::showPromptDlg);
  connect(m_scanThread, &scanThread::finishScan, this, &listInforDlg::updateTreeWidget);
  connect(m_scanThread, &scanThread::finishScan, this, &listInforDlg::closePromptDlg);
  m_scanThread->start();
}

listInforDlg::~listInforDlg() { delete m_listDlg; }

// Collects the ticked rows by MAC. A ticked row whose UserRole flag says it is up to date is also
// marked as forced. The forced list is set before the chosen list, then the process page opens.
void listInforDlg::on_m_listNextBtn_clicked() {
  qDebug() << "Click the list page 'Next' button";
  // Only the ticked stations are touched; an up-to-date one that is ticked
  // is flashed again.
  QList<QString> chosen;
  QList<QString> forced;
  QTreeWidget* tree = m_listDlg->m_inforTree;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = tree->topLevelItem(i);
    if (item->checkState(report::kListModel) != Qt::Checked) continue;
    const QString mac = item->text(report::kListMac);
    chosen.append(mac);
    if (item->data(report::kListModel, Qt::UserRole).toBool()) forced.append(mac);
  }
  setForcedStations(forced);
  setChosenStations(chosen);
  openNext(new processDlg(this));
}

// Both buttons stay off until the next scan result re-enables them. The rescan itself starts only
// after the timer's delay.
void listInforDlg::on_m_listRefreshBtn_clicked() {
  qDebug() << "clicked 'Refresh' button in the scan list page";
  m_listDlg->m_listRefreshBtn->setEnabled(false);
  qDebug() << "Disabled 'Refresh' button.";
  m_listDlg->m_listNextBtn->setEnabled(false);
  qDebug() << "Disabled 'Next' button";
  m_refreshTimer->start(wizardHooks().refreshDelayMs);
}

QString listInforDlg::noStationText() {
  return QStringLiteral(
      "No station was found. Check that each Powerline unit is plugged into a wall socket and "
      "powered on (not in power saving mode), that the Ethernet LED of the unit cabled to this "
      "computer is on, that this computer's Ethernet adapter is connected and enabled, and that "
      "this program may capture packets (see the warning, if one was shown). Then click "
      "Refresh.");
}

// Publishes the full scan list, duplicates included, as the selection. It then rebuilds the tree
// with signals blocked so itemChanged does not fire for each row. m_rows is kept parallel to the
// tree: tree row i is m_rows[i].
void listInforDlg::updateTreeWidget(QList<Devices> list) {
  setSelectedDevices(list);
  QTreeWidget* tree = m_listDlg->m_inforTree;
  const QSignalBlocker quiet(tree);
  tree->clear();
  m_rows.clear();
  const QString root = packageRoot();
  QSet<QString> shown;
  for (const Devices& d : list) {
    // A station seen through two adapters is listed once.
    if (shown.contains(d.macAddress)) continue;
    shown.insert(d.macAddress);
    preflight::Plan planned;
    // A plan recorded by the scan is reused. Otherwise one is made here, passing an empty
    // installed version for a forced station.
    if (!scanPlanOf(d.macAddress, &planned))
      planned = preflight::planFor(root, d.modelName, d.region,
                                   isForced(d.macAddress) ? QString() : d.firmwareVersion);
    const QString plan = preflight::planText(planned);
    qDebug().noquote() << "Plan for" << d.macAddress + QLatin1Char(':') << plan;
    // There are eight columns. The order column starts empty and is filled by updateSchedule.
    auto* item = new QTreeWidgetItem(QStringList{d.modelName, d.deviceName, d.region, d.macAddress,
                                                 d.firmwareVersion, runplan::roleText(d),
                                                 QString(), plan});
    // Long names and archive names are elided in the columns; the whole
    // text is in the tooltip.
    for (int c = 0; c < item->columnCount(); ++c) item->setToolTip(c, item->text(c));
    // Checked: can and needs to be upgraded. An up-to-date station may be
    // ticked to flash it again; one without its package cannot be ticked.
    if (planned.ok) {
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // Only plannable stations can be ticked. Stations that need the upgrade start ticked;
      // up-to-date ones start unticked with UserRole set to true, which Next reads as forced once
      // ticked.
      item->setCheckState(report::kListModel, planned.upToDate ? Qt::Unchecked : Qt::Checked);
      item->setData(report::kListModel, Qt::UserRole, planned.upToDate);
      if (planned.upToDate)
        item->setToolTip(report::kListModel, QStringLiteral("Up to date; tick to flash it again"));
    } else {
      item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
      item->setCheckState(report::kListModel, Qt::Unchecked);
      item->setToolTip(report::kListModel, QStringLiteral("Cannot be upgraded: ") + planned.reason);
    }
    // The planned byte count is kept as a double in the upgrade column's UserRole. updateSchedule
    // reads it back for the time estimate.
    item->setData(report::kListUpgrade, Qt::UserRole, double(planned.bytes));
    tree->addTopLevelItem(item);
    m_rows.append(d);
  }
  // A missing folder is said once here, not on every row.
  const QString folder = preflight::folderProblem(root);
  m_listDlg->m_packageLabel->setText(folder);
  m_listDlg->m_packageLabel->setVisible(!folder.isEmpty());
  if (!folder.isEmpty()) qInfo().noquote() << folder;
  // Columns as wide as their texts, up to a limit: the page keeps its size.
  const int widest = kWidestColumn;
  // The last column takes what is left (elided, whole in its tooltip).
  for (int c = 0; c + 1 < tree->columnCount(); ++c) {
    // Every column except the last is fitted to its contents, then capped at kWidestColumn pixels.
    tree->resizeColumnToContents(c);
    if (tree->columnWidth(c) > widest) tree->setColumnWidth(c, widest);
  }
  tree->header()->setStretchLastSection(true);
  // The schedule sets Next before Refresh is enabled, so anything reacting to Refresh turning on
  // sees Next already in its final state.
  updateSchedule();
  m_listDlg->m_listRefreshBtn->setEnabled(true);
  screenshot();
}

// Reads tree row i together with m_rows[i], so it relies on updateTreeWidget having kept both in
// the same order.
void listInforDlg::updateSchedule() {
  QTreeWidget* tree = m_listDlg->m_inforTree;
  const QSignalBlocker quiet(tree);
  QList<Devices> chosen;
  QList<qint64> bytes;
  for (int i = 0; i < tree->topLevelItemCount() && i < m_rows.size(); ++i) {
    if (tree->topLevelItem(i)->checkState(report::kListModel) != Qt::Checked) continue;
    chosen.append(m_rows[i]);
    bytes.append(qint64(tree->topLevelItem(i)->data(report::kListUpgrade, Qt::UserRole).toDouble()));
  }
  // The order column is the run's own order, asked of the same function.
  const QList<runplan::Step> steps = runplan::order(chosen);
  QMap<QString, int> orderOf;
  int seconds = 0;
  // A transfer measured earlier tells best; else what the scan's answers
  // suggest; else the assumed speed.
  const double speed = measuredBytesPerSecond() > 0 ? measuredBytesPerSecond() : scanBytesPerSecond();
  // step.index points into chosen and bytes, which share one order. The order shown starts at 1,
  // and the time estimate is summed over every step.
  for (int n = 0; n < steps.size(); ++n) {
    const runplan::Step& step = steps[n];
    orderOf.insert(chosen[step.index].macAddress, n + 1);
    seconds += runplan::expectedSeconds(bytes[step.index], step.role, speed);
  }
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = tree->topLevelItem(i);
    // Rows that are not scheduled get 0 from the map and an empty order cell. This is keyed by
    // MAC, which is unique in the tree because duplicates were skipped.
    const int n = orderOf.value(item->text(report::kListMac), 0);
    item->setText(report::kListOrder, n > 0 ? QString::number(n) : QString());
  }

  QString line;
  QString whyNot;
  // With no rows, the help text is shown. With rows but nothing scheduled, the first matching
  // reason is shown: missing folder, then nothing checkable, then nothing checked. Otherwise the
  // schedule line is shown.
  if (tree->topLevelItemCount() == 0) {
    whyNot = line = noStationText();
  } else if (steps.isEmpty()) {
    bool anyCheckable = false;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      anyCheckable = anyCheckable || (tree->topLevelItem(i)->flags() & Qt::ItemIsUserCheckable);
    if (!preflight::folderProblem(packageRoot()).isEmpty())
      whyNot = QStringLiteral("Next is disabled: without the package folder no station can be "
                              "upgraded.");
    else if (!anyCheckable)
      whyNot = QStringLiteral("Next is disabled: no station can be upgraded with the packages "
                              "found; the Upgrade column says why.");
    else
      whyNot = QStringLiteral("Next is disabled: no station is checked. Tick the stations to "
                              "upgrade.");
    line = whyNot;
  } else {
    line = runplan::scheduleLine(int(steps.size()), seconds);
  }
  m_listDlg->m_planLabel->setText(line);
  qInfo().noquote() << line;
  // The tooltip is empty whenever Next is enabled, so the reason appears only while Next is
  // disabled.
  m_listDlg->m_listNextBtn->setToolTip(whyNot);
  m_listDlg->m_listNextBtn->setEnabled(!steps.isEmpty());
}

// Only restarts the scan; the buttons come back when that scan's result arrives.
void listInforDlg::enableButtons() { m_scanThread->start(); }

// m_prompt is cleared first so a later call finds null and does nothing. deleteLater is used
// because showPromptDlg may still be inside the prompt's exec().
void listInforDlg::closePromptDlg(QList<Devices> list) {
  Q_UNUSED(list);
  if (m_prompt == nullptr) return;
  promptDialog* prompt = m_prompt;
  m_prompt = nullptr;
  prompt->close();
  prompt->deleteLater();
}

// exec runs a nested event loop, so this slot returns only after the prompt is closed, which
// closePromptDlg does when the scan finishes.
void listInforDlg::showPromptDlg() {
  m_prompt = new promptDialog(this);
  m_prompt->exec();
}
