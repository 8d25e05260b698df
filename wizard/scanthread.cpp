// SPDX-License-Identifier: BSD-3-Clause
#include "scanthread.h"

#include "preflight.h"
#include "wizard_state.h"

void scanThread::run() {
  emit showProm();
  const QList<Devices> list = m_devices.getAllDevices();
  // Each station's plan reads its package's archive: done here, not on the
  // GUI thread that shows it.
  QMap<QString, preflight::Plan> plans;
  const QString root = packageRoot();
  for (const Devices& d : list)
    if (!plans.contains(d.macAddress))
      plans.insert(d.macAddress, preflight::planFor(root, d.modelName, d.region,
                                                    isForced(d.macAddress) ? QString() : d.firmwareVersion));
  setScanPlans(plans);
  emit finishScan(list);
}
