// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QString>

#include "preflight.h"
#include "upgradethread.h"
#include "wizardpage.h"

namespace Ui {
class processDlg;
}

// Progress page: unpacks the packages while it is built, then follows the
// upgrade run.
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

 private:
  void prepareFirmwarePackages();

  Ui::processDlg* m_proDlg;
  upgradeThread* m_upgradeThread;
};

// Unpacks every package whose archive is present and whose files are not
// all in place yet; returns after the archiver runs have ended, with what
// went wrong per package ("7-Zip failed (exit 2)").
preflight::UnpackProblems unpackFirmwarePackages(const QString& root);
