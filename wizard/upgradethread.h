#pragma once

#include <QString>
#include <QThread>

#include "devices.h"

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

 protected:
  void run() override;

 public:
  enum class Kind { Remote, CCo, Local };

 private:
  // false: the run ends here.
  bool handleStation(Devices record, Kind kind);
  void fail(Devices& record, const char* message, bool signal);
  void pause(int ms);

  Devices m_devices;
  int m_counter = 0;
};
