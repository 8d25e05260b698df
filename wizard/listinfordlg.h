// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QList>
#include <QString>

#include "devices.h"
#include "scanthread.h"
#include "wizardpage.h"

namespace Ui {
class listInforDlg;
}
class promptDialog;
class QTimer;

// Device list page: scans as soon as it is built, lists the stations.
class listInforDlg : public WizardPage {
  Q_OBJECT
 public:
  explicit listInforDlg(QWidget* parent = nullptr);
  ~listInforDlg() override;

  // Shown under an empty table: what keeps a station from being found.
  static QString noStationText();

 private slots:
  void on_m_listNextBtn_clicked();
  void on_m_listRefreshBtn_clicked();
  void updateTreeWidget(QList<Devices> list);
  void enableButtons();
  void closePromptDlg(QList<Devices> list);
  void showPromptDlg();
  // A checkbox changed: order, estimate and Next follow it.
  void updateSchedule();

 private:
  Ui::listInforDlg* m_listDlg;
  scanThread* m_scanThread;
  promptDialog* m_prompt = nullptr;
  QTimer* m_refreshTimer;
  // The listed stations (one per MAC), row by row.
  QList<Devices> m_rows;
};
