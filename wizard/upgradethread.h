// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QString>
#include <QThread>

#include "devices.h"
#include "outcome.h"
#include "preflight.h"
#include "run_plan.h"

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
  // Where the station's run stands on the bar, 0-100: the three files by
  // their bytes, then the settings, restart and name steps by their
  // expected time. Never less than the value before, within one station.
  void showTransferProgress(int percent);
  // What the run waits for and how long it has waited ("waiting for Office
  // to come back: 12 s of 60"); empty when it waits no more.
  void showWaiting(QString text);
  // Where the transfer stands: "sending the firmware image: block 62 of 121".
  void showTransferLine(QString text);
  // A file transfer to the named station starts (true) or ended (false):
  // the page says how long the station has been silent meanwhile.
  void showTransferring(QString station, bool on);
  // Why the station failed.
  void showFailureReason(QString reason);
  // The station already runs the package's version and is left alone.
  void showUpToDate(QString version);

 protected:
  void run() override;

 public:
  using Kind = runplan::Role;

 private:
  // false: the run ends here.
  bool handleStation(Devices record, Kind kind);
  void fail(Devices& record, const char* message, bool signal, const QString& reason,
            outcome::Kind kind = outcome::Kind::Failed);
  void pause(int ms);
  // pause(ms), saying each second what it waits for.
  void pauseSaying(int ms, const QString& what);
  // Stations not chosen on the list page, or left when the run ended
  // early: listed with what they are, nothing sent.
  // The station answers again after its restart, within the limit.
  bool cameBack(const QString& who);
  void leaveAlone(const Devices& record, const QString& notReached);

  Devices m_devices;
  int m_counter = 0;
  int m_total = 0;
};
