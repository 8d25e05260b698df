// SPDX-License-Identifier: BSD-3-Clause
// Steps the time of day of this test program, as an NTP correction or an
// administrator would step the machine's clock, without touching the
// machine: gettimeofday and clock_gettime(CLOCK_REALTIME...) are replaced
// in the executable and report the real time plus an offset. The other
// clocks pass through. Include in one source file of a test executable.
#pragma once

#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace clockstep {
inline std::atomic<long>& offset_s() {
  static std::atomic<long> s{0};
  return s;
}
// Steps the time of day by s seconds (negative: back) until the next Set.
inline void Set(long s) { offset_s().store(s); }
}  // namespace clockstep

extern "C" int gettimeofday(struct timeval* __restrict tv, void* __restrict tz) noexcept {
  const int r = static_cast<int>(syscall(SYS_gettimeofday, tv, tz));
  if (r == 0) tv->tv_sec += clockstep::offset_s().load();
  return r;
}

extern "C" int clock_gettime(clockid_t id, struct timespec* ts) noexcept {
  const int r = static_cast<int>(syscall(SYS_clock_gettime, id, ts));
  if (r == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE))
    ts->tv_sec += clockstep::offset_s().load();
  return r;
}
