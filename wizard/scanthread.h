// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QList>
#include <QThread>

#include "devices.h"

// Runs one scan per start and hands the stations to the list page.
class scanThread : public QThread {
  Q_OBJECT
 public:
  explicit scanThread(QObject* parent = nullptr) : QThread(parent) {}

 signals:
  void finishScan(QList<Devices> list);
  void showProm();

 protected:
  void run() override;

 private:
  Devices m_devices;
};
