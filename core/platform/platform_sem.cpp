// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/platform/platform_sem"
#include "core/platform/platform_sem.h"

#include <sched.h>

#include <cerrno>

#include "core/platform/platform_log.h"

void check_error(int result) {
  if (result == 0) return;
  error_fatal(RVL_MODULE, 57, "<%s::%s> ret: %d", "platform_sem", "check_error", errno);
}

void platform_sem_create(sem_t* sem, unsigned int initial) {
  check_error(sem_init(sem, 0, initial));
}

void platform_sem_destroy(sem_t* sem) { sem_destroy(sem); }

void platform_sem_wait(sem_t* sem) {
  int r;
  // A signal interrupting the wait is not a failure of the semaphore.
  while ((r = sem_wait(sem)) != 0 && errno == EINTR) {
  }
  check_error(r);
}

void platform_sem_signal(sem_t* sem) { check_error(sem_post(sem)); }

struct timespec timed_wait_deadline(uint32_t ms, long now_s, long now_us) {
  struct timespec ts;
  ts.tv_sec = now_s + static_cast<long>(ms / 1000);
  ts.tv_nsec = (now_us + 1000L * static_cast<long>(ms % 1000)) * 1000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

TTimedWait::TTimedWait() {
  pthread_mutex_init(&mu_, nullptr);
  pthread_cond_init(&cond_, nullptr);
}

TTimedWait::~TTimedWait() {
  pthread_cond_destroy(&cond_);
  pthread_mutex_destroy(&mu_);
}

namespace {
// A woken thread can take a tenth of a millisecond to run again on an idle
// virtual machine, longer than a whole exchange with a station. Polling
// for a short while first keeps a confirmation's hand-off cheap; only the
// waiting caller does it, and briefly, so that on two cores it does not
// starve the thread that brings the answer.
constexpr long kSpinNs = 50000;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

long elapsed_ns(const struct timespec& since) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - since.tv_sec) * 1000000000L + (now.tv_nsec - since.tv_nsec);
}

bool spin_trywait(sem_t* sem, long spin_ns) {
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (sem_trywait(sem) == 0) return true;
    if (elapsed_ns(start) >= spin_ns) return false;
    sched_yield();
  }
}
}  // namespace

bool platform_sem_spinwait(sem_t* sem, long spin_ns) {
  if (spin_trywait(sem, spin_ns)) return true;
  platform_sem_wait(sem);
  return true;
}

bool TTimedWait::count_seen() const { return count_.load(std::memory_order_relaxed) > 0; }

bool TTimedWait::try_take() {
  pthread_mutex_lock(&mu_);
  const bool taken = count_ > 0;
  if (taken) --count_;
  pthread_mutex_unlock(&mu_);
  return taken;
}

int TTimedWait::wait(uint32_t ms) {
  if (try_take()) return 1;
  if (ms == 0) {
    dbg("<TTimedWait::wait()> TIME_OUT");
    return 0;
  }
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const long spin_ns = ms * 1000000L < kSpinNs ? ms * 1000000L : kSpinNs;
  // Without yielding: on a busy machine a yield hands the processor to
  // another program for a whole time slice, far longer than the spin.
  while (elapsed_ns(start) < spin_ns) {
    if (count_seen()) {
      if (try_take()) return 1;
    }
    cpu_relax();
  }
  const struct timespec deadline = timed_wait_deadline(ms, start.tv_sec, start.tv_nsec / 1000);
  pthread_mutex_lock(&mu_);
  while (count_ == 0) {
    // Only the time-out ends the wait early; spurious wake-ups loop.
    if (pthread_cond_clockwait(&cond_, &mu_, CLOCK_MONOTONIC, &deadline) == ETIMEDOUT) break;
  }
  const bool taken = count_ > 0;
  if (taken) --count_;
  pthread_mutex_unlock(&mu_);
  if (!taken) dbg("<TTimedWait::wait()> TIME_OUT");
  return taken ? 1 : 0;
}

void TTimedWait::wake_up() {
  pthread_mutex_lock(&mu_);
  ++count_;
  // Signalled under the mutex: the waiter may destroy this object as soon
  // as it has taken the wake-up.
  pthread_cond_signal(&cond_);
  pthread_mutex_unlock(&mu_);
}
