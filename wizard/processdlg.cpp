// SPDX-License-Identifier: BSD-3-Clause
#include "processdlg.h"

#include <QDebug>
#include <QFile>
#include <QProcess>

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
  prepareFirmwarePackages();
}

processDlg::~processDlg() { delete m_proDlg; }

namespace {

// Runs the archiver to its end. Its messages go to the debug output: standard
// output belongs to the unattended mode's summary table.
int runArchiver(const QString& program, const QStringList& args) {
  QProcess archiver;
  archiver.setProcessChannelMode(QProcess::MergedChannels);
  archiver.start(program, args);
  if (!archiver.waitForStarted(-1)) return -2;
  archiver.waitForFinished(-1);
  const QList<QByteArray> lines = archiver.readAll().split('\n');
  for (const QByteArray& line : lines)
    if (!line.trimmed().isEmpty()) qDebug().noquote() << QString::fromLocal8Bit(line);
  return archiver.exitStatus() == QProcess::NormalExit ? archiver.exitCode() : -1;
}

}  // namespace

preflight::UnpackProblems unpackFirmwarePackages(const QString& root) {
  preflight::UnpackProblems problems;
  QList<bool> renamed;
  for (const packages::Row& row : packages::renameOrder()) {
    const QString kvr = packages::kvrPath(root, row);
    const QString rar = packages::rarPath(root, row);
    // A rar form next to its kvr is a leftover of an interrupted run.
    if (QFile::exists(kvr) && QFile::exists(rar)) QFile::remove(rar);
    bool ok = QFile::rename(kvr, rar);
    if (!ok && QFile::exists(rar)) ok = true;
    renamed.append(ok);
  }
  const QString archiver = packages::archiverProgram(root);
  for (const packages::Row& row : packages::table()) {
    const int at = static_cast<int>(packages::renameOrder().indexOf(row));
    if (!renamed[at]) continue;
    qDebug() << row.renameLog;
    bool complete = true;
    for (const QString& file : packages::checkedFiles(root, row))
      complete = complete && QFile::exists(file);
    if (complete) continue;
    const QStringList args = packages::archiverArguments(root, row);
    qDebug() << "output path is " << args[2];
    qDebug() << args;
    const int status = runArchiver(archiver, args);
    qDebug() << "archiver" << archiver << "exit status" << status;
    const QString key = preflight::packageKey(QLatin1String(row.model), QLatin1String(row.region));
    if (status == -2)
      problems.insert(key, QStringLiteral("7-Zip could not be started (%1)").arg(archiver));
    else if (status == -1)
      problems.insert(key, QStringLiteral("7-Zip crashed"));
    else if (status != 0)
      problems.insert(key, QStringLiteral("7-Zip failed (exit %1)").arg(status));
  }
  return problems;
}

void processDlg::prepareFirmwarePackages() {
  const QString root = packageRoot();
  qDebug() << "current path is " << root;
  m_upgradeThread->setUnpackProblems(unpackFirmwarePackages(root));
  m_upgradeThread->start();
  for (const packages::Row& row : packages::renameOrder())
    QFile::rename(packages::rarPath(root, row), packages::kvrPath(root, row));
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

void processDlg::enableNextBtn() {
  packages::removeDirectoryTree(packageRoot() + QLatin1String("/upgrade"));
  m_proDlg->m_proNextBtn->setEnabled(true);
  screenshot();
}
