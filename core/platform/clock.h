// SPDX-License-Identifier: BSD-3-Clause
// The one clock the layers read: monotonic milliseconds, and a wait for a
// wake-up until a deadline on the same scale. Tests install a fake
// (tests/support/fake_clock.h) instead of shortening each layer's waits its
// own way.
#pragma once

#include <cstdint>

#include "core/platform/platform_sem.h"

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a clock that a step of the time of day does not move.
  virtual int64_t NowMs() = 0;
  // Waits for a wake-up of w until deadline_ms (on NowMs's scale): 1 when
  // woken, 0 when the deadline passed first.
  virtual int WaitUntil(TTimedWait& w, int64_t deadline_ms) = 0;
};

// CLOCK_MONOTONIC.
Clock& SystemClock();

// The clock in use: the system's unless a test installed another.
Clock& CurrentClock();
// nullptr restores the system's clock. The clock must outlive its use.
void SetClock(Clock* clock);

}  // namespace platform
