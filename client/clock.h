// SPDX-License-Identifier: BSD-3-Clause
// Time as the front ends see it: now, and a wait until a deadline. The
// steady clock unless a test installed one whose time moves only when it is
// waited on, so waits in tests take no time.
#pragma once

#include <cstdint>

namespace client {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nowMs() = 0;
  virtual void waitUntil(int64_t deadlineMs) = 0;
  void sleepMs(int64_t ms) { waitUntil(nowMs() + ms); }
};

// The clock every front end asks; install before any thread uses it.
Clock& clock();
// nullptr puts the steady clock back.
void setClock(Clock* c);

}  // namespace client
