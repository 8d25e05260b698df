// Counting semaphores with a fatal check, and the timed wait that hands a
// confirmation from the receive worker to the waiting caller.
#pragma once

#include <semaphore.h>
#include <time.h>

#include <cstdint>

void check_error(int result);
void platform_sem_create(sem_t* sem, unsigned int initial);
void platform_sem_destroy(sem_t* sem);
void platform_sem_wait(sem_t* sem);
void platform_sem_signal(sem_t* sem);
// Returns the underlying result unchecked: 0 when taken.
int platform_sem_timedwait(sem_t* sem, const struct timespec* deadline);
// Polls the semaphore for up to spin_ns nanoseconds, then blocks on it.
bool platform_sem_spinwait(sem_t* sem, long spin_ns);

// Absolute deadline ms milliseconds after (now_s, now_us).
struct timespec timed_wait_deadline(uint32_t ms, long now_s, long now_us);

class TTimedWait {
 public:
  TTimedWait();
  ~TTimedWait();
  TTimedWait(const TTimedWait&) = delete;
  TTimedWait& operator=(const TTimedWait&) = delete;

  // 1 when woken before the deadline, 0 on time-out.
  int wait(uint32_t ms);
  void wake_up();

 private:
  sem_t sem_;
};
