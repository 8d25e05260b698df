// SPDX-License-Identifier: BSD-3-Clause
// One wizard per machine: a live instance holds a shared-memory segment.
#pragma once

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

class SingleInstanceGuard {
 public:
  explicit SingleInstanceGuard(const QString& semaphoreKey = QStringLiteral("a"),
                               const QString& segmentKey = QStringLiteral("b"));
  // True when no other live instance holds the segment; the segment is then
  // held until this object is destroyed.
  bool tryAcquire();

 private:
  QString m_segmentKey;
  QSystemSemaphore m_semaphore;
  QSharedMemory m_segment;
};
