// SPDX-License-Identifier: BSD-3-Clause
#include "processdlg.h"

#include <QDebug>

#include "packages.h"
#include "summarydlg.h"
#include "ui_processdlg.h"
#include "wizard_state.h"

processDlg::processDlg(QWidget* parent)
    : WizardPage(parent, QStringLiteral("progress")),
      m_proDlg(new Ui::processDlg),
      m_upgradeThread(makeWorker<upgradeThread>(QStringLiteral("the upgrade"))) {
  m_proDlg->setupUi(this);
  m_proDlg->m_proBar->setRange(0, 100);
  m_proDlg->m_proBar->setValue(24);
  m_proDlg->m_proNextBtn->setEnabled(false);
  connect(m_upgradeThread, &upgradeThread::showClearLabel, this, &processDlg::clearLabelValue);
  connect(m_upgradeThread, &upgradeThread::showNumLabel, this, &processDlg::setLabel1Value);
  connect(m_upgradeThread, &upgradeThread::showUpgradeLabel, this, &processDlg::setLabel3Value);
  connect(m_upgradeThread, &upgradeThread::showUpgradeFalseLabel, this,
          &processDlg::setLabel4Value);
  connect(m_upgradeThread, &upgradeThread::showRebootLabel, this, &processDlg::setLabel5Value);
  connect(m_upgradeThread, &upgradeThread::showSetDeviceNameLabel, this,
          &processDlg::setLabelValue);
  connect(m_upgradeThread, &upgradeThread::upgradeComplete, this, &processDlg::enableNextBtn);
  connect(m_upgradeThread, &upgradeThread::showStationLabel, this, &processDlg::setStationLine);
  connect(m_upgradeThread, &upgradeThread::showTransferProgress, this,
          &processDlg::setTransferProgress);
  connect(m_upgradeThread, &upgradeThread::showFailureReason, this, &processDlg::setReasonValue);
  connect(m_upgradeThread, &upgradeThread::showUpToDate, this, &processDlg::setUpToDate);
  prepareFirmwarePackages();
}

processDlg::~processDlg() { delete m_proDlg; }

void processDlg::prepareFirmwarePackages() {
  // Each package is read on the worker thread when its station's turn
  // comes, into a private folder; the package folder is only read.
  qDebug() << "current path is " << packageRoot();
  m_upgradeThread->start();
}

void processDlg::on_m_proNextBtn_clicked() { openNext(new summaryDlg(this)); }

void processDlg::setLabel1Value(int num) {
  m_proDlg->m_proLabel1->setText(QStringLiteral("Update device ") + QString::number(num));
  qDebug().noquote() << m_proDlg->m_proLabel1->text();
}

void processDlg::setLabel3Value(QString modelName, QString region) {
  m_proDlg->m_proLabel3->setText(packages::upgradeLine(modelName, region));
  qDebug().noquote() << m_proDlg->m_proLabel3->text();
}

// A failure leaves the bar where the run stopped.
void processDlg::setLabel4Value(bool ok) {
  if (ok) {
    m_proDlg->m_proLabel4->setText(QStringLiteral("Reboot the device..."));
    m_proDlg->m_proBar->setValue(50);
  } else {
    m_proDlg->m_proLabel4->setText(QStringLiteral("Failed to update the firmware."));
  }
}

void processDlg::setLabel5Value(bool ok) {
  if (ok) {
    m_proDlg->m_proLabel5->setText(QStringLiteral("Set Device Name"));
    m_proDlg->m_proBar->setValue(70);
  } else {
    m_proDlg->m_proLabel5->setText(QStringLiteral("Reboot the device fail"));
  }
}

void processDlg::setLabelValue(bool ok) {
  m_proDlg->m_proLabel->setText(ok ? QStringLiteral("Firmware upgraded successfully.")
                                   : QStringLiteral("Failed to update the firmware."));
  if (ok) m_proDlg->m_proBar->setValue(100);
}

void processDlg::setStationLine(QString text) {
  m_proDlg->m_proLabel1->setText(text);
  qDebug().noquote() << text;
}

void processDlg::setTransferProgress(int percent) { m_proDlg->m_proBar->setValue(percent); }

void processDlg::setReasonValue(QString reason) {
  m_proDlg->m_proReasonLabel->setText(QStringLiteral("Reason: ") + reason);
  qDebug().noquote() << m_proDlg->m_proReasonLabel->text();
}

void processDlg::clearLabelValue() {
  const QString blank = QStringLiteral(" ");
  m_proDlg->m_proLabel3->setText(blank);
  m_proDlg->m_proLabel4->setText(blank);
  m_proDlg->m_proLabel5->setText(blank);
  m_proDlg->m_proLabel->setText(blank);
  m_proDlg->m_proReasonLabel->setText(blank);
  m_proDlg->m_proBar->setValue(0);
}

void processDlg::setUpToDate(QString version) {
  m_proDlg->m_proLabel4->setText(QStringLiteral("Up to date (%1), not flashed again.").arg(version));
  m_proDlg->m_proBar->setValue(100);
  qDebug().noquote() << m_proDlg->m_proLabel4->text();
}

void processDlg::enableNextBtn() {
  m_proDlg->m_proNextBtn->setEnabled(true);
  screenshot();
}
