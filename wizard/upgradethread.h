// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QString>
#include <QThread>

#include "devices.h"
#include "preflight.h"

// Upgrades the selected stations: remote ones first, then the CCo, then the
// station attached to the computer, whose restart would cut the path to the
// others.
class upgradeThread : public QThread {
  Q_OBJECT
 public:
  explicit upgradeThread(QObject* parent = nullptr) : QThread(parent) {}

 signals:
  void showNumLabel(int num);
  void showClearLabel();
  void showUpgradeLabel(QString modelName, QString region);
  void showUpgradeFalseLabel(bool ok);
  void showRebootLabel(bool ok);
  void showSetDeviceNameLabel(bool ok);
  void upgradeComplete();
  // "Station 2 of 3: Office (02:1F:84:00:00:02)"
  void showStationLabel(QString text);
  // Share of the three transfers done, 0-50 on the progress bar.
  void showTransferProgress(int percent);
  // Why the station failed.
  void showFailureReason(QString reason);
  // The station already runs the package's version and is left alone.
  void showUpToDate(QString version);

 protected:
  void run() override;

 public:
  enum class Kind { Remote, CCo, Local };

 private:
  // false: the run ends here.
  bool handleStation(Devices record, Kind kind);
  void fail(Devices& record, const char* message, bool signal, const QString& reason);
  void pause(int ms);

  Devices m_devices;
  int m_counter = 0;
  int m_total = 0;
};
