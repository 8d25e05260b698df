// SPDX-License-Identifier: BSD-3-Clause
// Counting semaphores with a fatal check, and the timed wait that hands a
// confirmation from the receive worker to the waiting caller.
#pragma once

#include <pthread.h>
#include <semaphore.h>
#include <time.h>

#include <atomic>
#include <cstdint>

void check_error(int result);
void platform_sem_create(sem_t* sem, unsigned int initial);
void platform_sem_destroy(sem_t* sem);
void platform_sem_wait(sem_t* sem);
void platform_sem_signal(sem_t* sem);
// Polls the semaphore for up to spin_ns nanoseconds, then blocks on it.
bool platform_sem_spinwait(sem_t* sem, long spin_ns);

// Absolute deadline ms milliseconds after (now_s, now_us), on the clock that
// now was read from.
struct timespec timed_wait_deadline(uint32_t ms, long now_s, long now_us);

// A counting wake-up with a time-out. The deadline is on CLOCK_MONOTONIC: a
// step of the time of day neither shortens nor stretches a wait.
class TTimedWait {
 public:
  TTimedWait();
  ~TTimedWait();
  TTimedWait(const TTimedWait&) = delete;
  TTimedWait& operator=(const TTimedWait&) = delete;

  // 1 when woken before the deadline, 0 on time-out.
  int wait(uint32_t ms);
  // Counted: a wake-up with nobody waiting satisfies the next wait.
  void wake_up();

 private:
  bool try_take();
  // A hint, read without the mutex, that a wake-up may be there.
  bool count_seen() const;

  pthread_mutex_t mu_;
  pthread_cond_t cond_;
  // Changed under mu_; atomic so that the spin can look without it.
  std::atomic<unsigned> count_{0};
};
