// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QList>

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

 private slots:
  void on_m_listNextBtn_clicked();
  void on_m_listRefreshBtn_clicked();
  void updateTreeWidget(QList<Devices> list);
  void enableButtons();
  void closePromptDlg(QList<Devices> list);
  void showPromptDlg();

 private:
  Ui::listInforDlg* m_listDlg;
  scanThread* m_scanThread;
  promptDialog* m_prompt = nullptr;
  QTimer* m_refreshTimer;
};
