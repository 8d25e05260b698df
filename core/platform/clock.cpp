// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/platform/clock"
#include "core/platform/clock.h"

#include <time.h>

#include <atomic>

namespace platform {

namespace {

class MonotonicClock : public Clock {
 public:
  int64_t NowMs() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The nanoseconds are cut down to whole milliseconds, so 1.9999 s reads as 1999.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  int WaitUntil(TTimedWait& w, int64_t deadline_ms) override {
    const int64_t left = deadline_ms - NowMs();
    // A deadline already past becomes a zero wait rather than a negative count cast to a huge
    // unsigned value.
    return w.wait(left > 0 ? static_cast<uint32_t>(left) : 0);
  }
};

MonotonicClock g_system;
std::atomic<Clock*> g_current{&g_system};

}  // namespace

Clock& SystemClock() { return g_system; }

Clock& CurrentClock() { return *g_current.load(); }

// Null puts the system clock back.
void SetClock(Clock* clock) { g_current.store(clock != nullptr ? clock : &g_system); }

}  // namespace platform
