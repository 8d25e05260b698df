#define RVL_MODULE "core/n2/platform_sem"
#include "core/n2/platform_sem.h"

#include <sys/time.h>

#include <sched.h>

#include <cerrno>

#include "core/n2/platform_log.h"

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

int platform_sem_timedwait(sem_t* sem, const struct timespec* deadline) {
  return sem_timedwait(sem, deadline);
}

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

TTimedWait::TTimedWait() { platform_sem_create(&sem_, 0); }

TTimedWait::~TTimedWait() { platform_sem_destroy(&sem_); }

namespace {
// A woken thread can take a tenth of a millisecond to run again on an idle
// virtual machine, longer than a whole exchange with a station. Polling the
// semaphore for a short while first keeps a confirmation's hand-off cheap.
constexpr long kSpinNs = 200000;

bool spin_trywait(sem_t* sem, long spin_ns) {
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (sem_trywait(sem) == 0) return true;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed = (now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec);
    if (elapsed >= spin_ns) return false;
    sched_yield();
  }
}
}  // namespace

bool platform_sem_spinwait(sem_t* sem, long spin_ns) {
  if (spin_trywait(sem, spin_ns)) return true;
  platform_sem_wait(sem);
  return true;
}

int TTimedWait::wait(uint32_t ms) {
  if (ms == 0) {
    // A timed wait on a deadline already passed still sleeps for the timer
    // slack; a plain try answers at once.
    if (sem_trywait(&sem_) == 0) return 1;
    dbg("<TTimedWait::wait()> TIME_OUT");
    return 0;
  }
  if (spin_trywait(&sem_, ms * 1000000L < kSpinNs ? ms * 1000000L : kSpinNs)) return 1;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct timespec deadline = timed_wait_deadline(ms, tv.tv_sec, tv.tv_usec);
  int r;
  // Retry an interrupted wait against the same absolute deadline.
  while ((r = platform_sem_timedwait(&sem_, &deadline)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    dbg("<TTimedWait::wait()> TIME_OUT");
    return 0;
  }
  return 1;
}

void TTimedWait::wake_up() { platform_sem_signal(&sem_); }
