// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstdint>
#include <QString>

#include "upgradethread.h"
#include "wizardpage.h"

namespace Ui {
class processDlg;
}
class QTimer;

// Progress page: starts the upgrade run while it is built, then follows it.
class processDlg : public WizardPage {
  Q_OBJECT
 public:
  explicit processDlg(QWidget* parent = nullptr);
  ~processDlg() override;

 private slots:
  void on_m_proNextBtn_clicked();
  void setLabel1Value(int num);
  void setLabel3Value(QString modelName, QString region);
  void setLabel4Value(bool ok);
  void setLabel5Value(bool ok);
  void setLabelValue(bool ok);
  void clearLabelValue();
  void enableNextBtn();
  void setStationLine(QString text);
  void setTransferProgress(int percent);
  void setReasonValue(QString reason);
  void setUpToDate(QString version);
  void setWaiting(QString text);
  void setTransferLine(QString text);
  void setTransferring(QString station, bool on);
  void showSilence();

 private:
  void prepareFirmwarePackages();
  // The bar only moves forward within one station; a failure turns it red
  // and says so in its text (not by colour alone) until the next station.
  void moveBar(int percent);
  void markFailed();


  Ui::processDlg* m_proDlg;
  upgradeThread* m_upgradeThread;
  QTimer* m_silenceTimer;
  int64_t m_lastProgressMs = 0;  // on the front ends' clock
  QString m_transferTo;
  bool m_failed = false;
  bool m_midTransferShot = false;
};

