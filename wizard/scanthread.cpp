// SPDX-License-Identifier: BSD-3-Clause
#include "scanthread.h"

void scanThread::run() {
  emit showProm();
  const QList<Devices> list = m_devices.getAllDevices();
  emit finishScan(list);
}
