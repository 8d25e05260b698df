// SPDX-License-Identifier: BSD-3-Clause
// A clock for tests: time moves only when the test moves it, or when a wait
// finds no wake-up and jumps to its deadline, so waits end at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/platform/clock.h"

class FakeClock : public platform::Clock {
 public:
  explicit FakeClock(int64_t start_ms = 1000000) : now_(start_ms) {}

  int64_t NowMs() override { return now_.load(); }
  int WaitUntil(TTimedWait& w, int64_t deadline_ms) override {
    if (w.wait(0) == 1) return 1;
    int64_t now = now_.load();
    while (now < deadline_ms && !now_.compare_exchange_weak(now, deadline_ms)) {
    }
    return 0;
  }

  void Set(int64_t ms) { now_.store(ms); }
  void Advance(int64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<int64_t> now_;
};

// Installs a fake clock for a scope.
class ScopedFakeClock {
 public:
  explicit ScopedFakeClock(FakeClock* clock) { platform::SetClock(clock); }
  ~ScopedFakeClock() { platform::SetClock(nullptr); }
  ScopedFakeClock(const ScopedFakeClock&) = delete;
  ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;
};
