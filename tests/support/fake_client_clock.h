// SPDX-License-Identifier: BSD-3-Clause
// The front ends' clock for tests: time moves only when a wait asks it to,
// and every wait is noted, so a test sees the pauses without taking them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "client/clock.h"

namespace fake {

class ClientClock : public client::Clock {
 public:
  int64_t nowMs() override { return now_.load(); }
  void waitUntil(int64_t deadlineMs) override {
    const int64_t now = now_.load();
    std::lock_guard<std::mutex> hold(lock_);
    waits_.push_back(deadlineMs - now);
    if (deadlineMs > now) now_.store(deadlineMs);
  }
  void advance(int64_t ms) { now_.fetch_add(ms); }
  // The waits so far, in milliseconds from when each began.
  std::vector<int64_t> waits() {
    std::lock_guard<std::mutex> hold(lock_);
    return waits_;
  }
  void clearWaits() {
    std::lock_guard<std::mutex> hold(lock_);
    waits_.clear();
  }

 private:
  std::atomic<int64_t> now_{1000000};
  std::mutex lock_;
  std::vector<int64_t> waits_;
};

}  // namespace fake
