#pragma once

#include "close_guard.h"

#include <QDialog>
#include <QList>

#include "devices.h"
#include "scanthread.h"

namespace Ui {
class listInforDlg;
}
class processDlg;
class promptDialog;
class QTimer;

// Device list page: scans as soon as it is built, lists the stations.
class listInforDlg : public QDialog {
  Q_OBJECT
 public:
  explicit listInforDlg(QWidget* parent = nullptr);
  ~listInforDlg() override;

 signals:
  void closeDone();

 private slots:
  void on_m_listNextBtn_clicked();
  void on_m_listRefreshBtn_clicked();
  void updateTreeWidget(QList<Devices> list);
  void enableButtons();
  void closePromptDlg(QList<Devices> list);
  void showPromptDlg();
  void closeListDlg();

 public:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void workerFinished();

  Ui::listInforDlg* m_listDlg;
  scanThread m_scanThread;
  promptDialog* m_prompt = nullptr;
  processDlg* m_proDlg = nullptr;
  QTimer* m_refreshTimer;
  CloseGuard m_close;
};
