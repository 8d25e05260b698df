// SPDX-License-Identifier: BSD-3-Clause
#include "single_instance.h"

SingleInstanceGuard::SingleInstanceGuard(const QString& semaphoreKey, const QString& segmentKey)
    : m_segmentKey(segmentKey),
      m_semaphore(semaphoreKey, 1, QSystemSemaphore::Open),
      m_segment(segmentKey) {}

bool SingleInstanceGuard::tryAcquire() {
  m_semaphore.acquire();
  {
    // A crashed instance leaves its segment behind with nobody attached.
    // Attaching and detaching removes such a segment; a live instance's
    // segment survives because that instance is still attached.
    QSharedMemory stale(m_segmentKey);
    if (stale.attach()) stale.detach();
  }
  const bool created = m_segment.create(1, QSharedMemory::ReadWrite);
  m_semaphore.release();
  return created;
}
