// SPDX-License-Identifier: BSD-3-Clause
#include "processdlg.h"

#include <QDebug>
#include <QProgressBar>
#include <QTimer>

#include "client/clock.h"
#include "packages.h"
#include "screenshots.h"
#include "summarydlg.h"
#include "ui_processdlg.h"
#include "wizard_state.h"

processDlg::processDlg(QWidget* parent)
    : WizardPage(parent, QStringLiteral("progress")),
      m_proDlg(new Ui::processDlg),
      m_upgradeThread(makeWorker<upgradeThread>(QStringLiteral("the upgrade"))),
      m_silenceTimer(new QTimer(this)) {
  m_proDlg->setupUi(this);
  m_proDlg->m_proWaitLabel->clear();
  m_silenceTimer->setInterval(1000);
  connect(m_silenceTimer, &QTimer::timeout, this, &processDlg::showSilence);
  m_proDlg->m_proBar->setRange(0, 100);
  // The bar starts partly filled. clearLabelValue sets it back to 0 for each station.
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
  connect(m_upgradeThread, &upgradeThread::showWaiting, this, &processDlg::setWaiting);
  connect(m_upgradeThread, &upgradeThread::showTransferLine, this, &processDlg::setTransferLine);
  connect(m_upgradeThread, &upgradeThread::showTransferring, this, &processDlg::setTransferring);
  // The worker is started only after every connection above exists, so none of its early signals
  // is lost.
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

// The bar never moves back. If the transfer has already brought it to 63, a later moveBar(50)
// leaves it at 63.
void processDlg::moveBar(int percent) {
  QProgressBar* bar = m_proDlg->m_proBar;
  if (percent > bar->value()) bar->setValue(percent);
}

// m_failed makes the failure marking happen once per station. Any %p in the format shows the bar's
// percent where it stopped, for example "Failed at 63%".
void processDlg::markFailed() {
  if (m_failed) return;
  m_failed = true;
  QProgressBar* bar = m_proDlg->m_proBar;
  bar->setProperty("failed", true);
  bar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: #c62828; }"));
  bar->setFormat(QStringLiteral("Failed at %p%"));
}

// The steps' marks are floors: the bar already moved past them by the
// bytes sent. A failure leaves the bar where the run stopped.
void processDlg::setLabel4Value(bool ok) {
  if (ok) {
    m_proDlg->m_proLabel4->setText(QStringLiteral("Reboot the device..."));
    moveBar(50);
  } else {
    m_proDlg->m_proLabel4->setText(QStringLiteral("Failed to update the firmware."));
    markFailed();
  }
  qDebug().noquote() << m_proDlg->m_proLabel4->text();
}

void processDlg::setLabel5Value(bool ok) {
  if (ok) {
    m_proDlg->m_proLabel5->setText(QStringLiteral("Set Device Name"));
    moveBar(70);
  } else {
    m_proDlg->m_proLabel5->setText(QStringLiteral("Reboot the device fail"));
    markFailed();
  }
}

void processDlg::setLabelValue(bool ok) {
  m_proDlg->m_proLabel->setText(ok ? QStringLiteral("Firmware upgraded successfully.")
                                   : QStringLiteral("Failed to update the firmware."));
  if (ok)
    moveBar(100);
  else
    markFailed();
  qDebug().noquote() << m_proDlg->m_proLabel->text();
}

void processDlg::setWaiting(QString text) { m_proDlg->m_proWaitLabel->setText(text); }

// The transfer line says where the transfer stands until its outcome
// replaces it.
void processDlg::setTransferLine(QString text) {
  // Outside a transfer the silence timer is stopped and the line is ignored. During one, its first
  // letter is raised, so "sending firmware" shows as "Sending firmware".
  if (!m_silenceTimer->isActive()) return;
  m_proDlg->m_proLabel4->setText(text.left(1).toUpper() + text.mid(1));
}

// The last-progress time is reset at both ends, so the silence is counted from the start of this
// transfer and not from the one before.
void processDlg::setTransferring(QString station, bool on) {
  m_transferTo = station;
  m_lastProgressMs = client::clock().nowMs();
  if (on) {
    m_silenceTimer->start();
  } else {
    m_silenceTimer->stop();
    m_proDlg->m_proWaitLabel->clear();
  }
}

// The library keeps asking a silent station for a while before it gives
// up; meanwhile the page says so instead of standing still.
void processDlg::showSilence() {
  if (!m_silenceTimer->isActive()) return;
  // The whole seconds are counted since the last progress: 2999 ms gives 2 and shows nothing, 3000
  // ms gives 3. With a one-second tick, the notice appears within a second of passing three
  // seconds.
  const int64_t silent = (client::clock().nowMs() - m_lastProgressMs) / 1000;
  if (silent < 3) return;
  m_proDlg->m_proWaitLabel->setText(
      QStringLiteral("waiting for %1 to answer: %2 s without an answer").arg(m_transferTo).arg(qint64(silent)));
}

void processDlg::setStationLine(QString text) {
  m_proDlg->m_proLabel1->setText(text);
  qInfo().noquote() << text;
}

void processDlg::setTransferProgress(int percent) {
  m_lastProgressMs = client::clock().nowMs();
  // Any progress means the station answered, so a silence notice is removed at once.
  if (m_silenceTimer->isActive()) m_proDlg->m_proWaitLabel->clear();
  moveBar(percent);
  // The page as it looks mid-transfer, once a run.
  if (!m_midTransferShot && m_silenceTimer->isActive() && percent >= 15) {
    m_midTransferShot = true;
    screenshots::capture(this, QStringLiteral("progress-transfer"));
  }
}

void processDlg::setReasonValue(QString reason) {
  m_proDlg->m_proReasonLabel->setText(QStringLiteral("Reason: ") + reason);
  qDebug().noquote() << m_proDlg->m_proReasonLabel->text();
  markFailed();
}

// This prepares the page for the next station. m_failed is cleared so markFailed can mark again,
// and the bar goes back to 0 because moveBar only raises it.
void processDlg::clearLabelValue() {
  const QString blank = QStringLiteral(" ");
  m_proDlg->m_proLabel3->setText(blank);
  m_proDlg->m_proLabel4->setText(blank);
  m_proDlg->m_proLabel5->setText(blank);
  m_proDlg->m_proLabel->setText(blank);
  m_proDlg->m_proReasonLabel->setText(blank);
  m_proDlg->m_proWaitLabel->clear();
  QProgressBar* bar = m_proDlg->m_proBar;
  m_failed = false;
  bar->setProperty("failed", false);
  bar->setStyleSheet(QString());
  bar->resetFormat();
  bar->setValue(0);
}

void processDlg::setUpToDate(QString version) {
  // An up-to-date station fills the bar straight away, since nothing is sent to it.
  m_proDlg->m_proLabel4->setText(QStringLiteral("Up to date (%1), not flashed again.").arg(version));
  moveBar(100);
  qInfo().noquote() << m_proDlg->m_proLabel4->text();
}

// Next becomes usable only when the worker reports that the whole run is complete.
void processDlg::enableNextBtn() {
  m_proDlg->m_proNextBtn->setEnabled(true);
  screenshot();
}
