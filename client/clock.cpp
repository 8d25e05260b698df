// SPDX-License-Identifier: BSD-3-Clause
#include "client/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace client {

namespace {
class SteadyClock : public Clock {
 public:
  // Milliseconds from the steady clock's epoch. Only differences between two readings mean
  // anything.
  int64_t nowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void waitUntil(int64_t deadlineMs) override {
    // A deadline already past returns at once. Otherwise the thread sleeps for the milliseconds
    // still left.
    const int64_t left = deadlineMs - nowMs();
    if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(left));
  }
};

SteadyClock g_steady;
std::atomic<Clock*> g_clock{nullptr};
}  // namespace

Clock& clock() {
  Clock* c = g_clock.load();
  // With no clock installed, or after setClock(nullptr), the steady clock answers.
  return c != nullptr ? *c : g_steady;
}

void setClock(Clock* c) { g_clock.store(c); }

}  // namespace client
