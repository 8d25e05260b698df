#pragma once

#include <QThread>

// Closing a page while its worker thread runs is put off until the run ends
// (a running QThread must not be destroyed), and a page announces its close
// only once.
class CloseGuard {
 public:
  // True when the close has to wait for the worker; it is then remembered.
  bool defer(const QThread& worker) {
    if (!worker.isRunning()) return false;
    m_pending = true;
    return true;
  }
  // True the first time only.
  bool first() {
    if (m_closed) return false;
    m_closed = true;
    return true;
  }
  // True when a close was put off; forgets it.
  bool takePending() {
    const bool pending = m_pending;
    m_pending = false;
    return pending;
  }

 private:
  bool m_pending = false;
  bool m_closed = false;
};
