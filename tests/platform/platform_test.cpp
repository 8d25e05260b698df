// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "tests/platform/platform_test"
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "core/platform/clock.h"
#include "core/platform/platform_log.h"
#include "core/platform/platform_sem.h"
#include "support/clock_step.h"
#include "support/fake_clock.h"

namespace {

TEST(TimedWaitDeadline, CarriesIntoSeconds) {
  struct Case {
    uint32_t ms;
    long s, us, want_s, want_ns;
  } cases[] = {
      {1500, 12, 700000, 14, 200000000},
      {300, 5, 800000, 6, 100000000},
      {200, 5, 800000, 6, 0},  // exactly one second is carried too
      {0, 3, 999999, 3, 999999000},
      {999, 0, 0, 0, 999000000},
  };
  for (const Case& c : cases) {
    struct timespec ts = timed_wait_deadline(c.ms, c.s, c.us);
    EXPECT_EQ(ts.tv_sec, c.want_s) << c.ms;
    EXPECT_EQ(ts.tv_nsec, c.want_ns) << c.ms;
  }
}

TEST(TimedWait, WakeUpsAreCounted) {
  TTimedWait w;
  w.wake_up();
  w.wake_up();
  EXPECT_EQ(w.wait(0), 1);
  EXPECT_EQ(w.wait(0), 1);
  EXPECT_EQ(w.wait(20), 0);
}

// A step of the time of day while a confirmation is awaited: a wall-clock
// deadline would end the wait at once (step back) or an hour late (step
// forward).
class TimedWaitClockStep : public ::testing::Test {
 protected:
  void TearDown() override { clockstep::Set(0); }
};

TEST_F(TimedWaitClockStep, StepBackDoesNotEndTheWaitEarly) {
  TTimedWait w;
  clockstep::Set(-3600);
  std::thread waker([&w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    w.wake_up();
  });
  EXPECT_EQ(w.wait(30000), 1);
  waker.join();
}

TEST_F(TimedWaitClockStep, StepForwardDoesNotStretchTheWait) {
  TTimedWait w;
  clockstep::Set(3600);
  // Ends a wait that is still running after 20 s, so that a faulty one does
  // not hang the test for an hour.
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) w.wake_up();
  });
  const int r = w.wait(50);
  {
    std::lock_guard<std::mutex> lock(mu);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  EXPECT_EQ(r, 0) << "the wait lasted until the watchdog woke it";
}

// Runs in a fresh temporary directory so the log files can be read back.
class LogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rvl-log-XXXXXX";
    dir = mkdtemp(tmpl);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    std::string cmd = "rm -rf " + dir;
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  std::string read(const std::string& name) {
    std::ifstream f(dir + "/" + name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string dir;
};

TEST_F(LogFiles, TraceToFileAppendsStampedLines) {
  trace_to_file("t.log", "first");
  trace_to_file("t.log", "second");
  std::regex line(R"(\[\d\d:\d\d:\d\d\] \[-?\d+\] first\n\[\d\d:\d\d:\d\d\] \[-?\d+\] second\n)");
  EXPECT_TRUE(std::regex_match(read("t.log"), line)) << read("t.log");
  trace_to_file("/nonexistent-dir/t.log", "lost");  // returns quietly
}

using LogFilesDeathTest = LogFiles;

TEST_F(LogFilesDeathTest, AssertionWritesModuleAndLineThenExits1) {
  int line = __LINE__ + 1;
  EXPECT_EXIT(RVL_ASSERT(1 == 2), ::testing::ExitedWithCode(1), "");
  std::regex want("\\[\\d\\d:\\d\\d:\\d\\d\\] \\[-?\\d+\\] file: 'tests/platform/platform_test' line: '" +
                  std::to_string(line) + "'\n\n");
  EXPECT_TRUE(std::regex_match(read("rvl_assert.log"), want)) << read("rvl_assert.log");
}

TEST_F(LogFilesDeathTest, FatalWritesLocationThenMessageThenExits1) {
  EXPECT_EXIT(error_fatal("core/n1/raw_device", 42, "%s", "starting thread"),
              ::testing::ExitedWithCode(1), "");
  std::regex want(
      R"(\[\d\d:\d\d:\d\d\] \[-?\d+\] file: 'core/n1/raw_device' line: '42'\n\n)"
      R"(\[\d\d:\d\d:\d\d\] \[-?\d+\] starting thread\n)");
  EXPECT_TRUE(std::regex_match(read("rvl_err.log"), want)) << read("rvl_err.log");
}

TEST(DebugTrace, SinkSeesFormattedLinesOnlyWhenInstalled) {
  static std::string seen;
  seen.clear();
  dbg("dropped %d", 1);
  set_trace_sink([](const char* l) { seen += l; });
  dbg("<TL2Layer::%s> mmtype: %.4x", "Handle_Receive", 0xa05d);
  set_trace_sink(nullptr);
  dbg("dropped %d", 2);
  EXPECT_EQ(seen, "<TL2Layer::Handle_Receive> mmtype: a05d");
}

// The system clock and the tests' fake answer a wait the same way: 1 for a
// wake-up (also one given before the wait), 0 once the deadline has passed;
// the fake reaches the deadline at once by moving its time there.
TEST(Clock, WaitUntilADeadline) {
  struct Case {
    const char* what;
    bool woken_before;
    int64_t deadline_from_now;
    int expect;
  } const cases[] = {
      {"woken", true, 30, 1},
      {"woken, deadline passed", true, -5, 1},
      {"not woken", false, 30, 0},
      {"not woken, deadline passed", false, -5, 0},
  };
  FakeClock fake(5000);
  platform::Clock* const clocks[] = {&platform::SystemClock(), &fake};
  for (platform::Clock* clock : clocks) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(clock == &fake ? "fake: " : "system: ") + c.what);
      TTimedWait w;
      if (c.woken_before) w.wake_up();
      const int64_t start = clock->NowMs();
      const int64_t deadline = start + c.deadline_from_now;
      EXPECT_EQ(clock->WaitUntil(w, deadline), c.expect);
      const int64_t end = clock->NowMs();
      EXPECT_GE(end, start);  // never backwards
      if (c.expect == 0) {
        EXPECT_GE(end, deadline);
      }
      if (clock == &fake && c.expect == 1) {
        EXPECT_EQ(end, start);  // a wake-up takes no time
      }
    }
  }
}

TEST(Clock, CurrentIsTheSystemsUnlessATestInstallsOne) {
  EXPECT_EQ(&platform::CurrentClock(), &platform::SystemClock());
  FakeClock fake(42);
  {
    ScopedFakeClock installed(&fake);
    EXPECT_EQ(platform::CurrentClock().NowMs(), 42);
    fake.Advance(8);
    EXPECT_EQ(platform::CurrentClock().NowMs(), 50);
  }
  EXPECT_EQ(&platform::CurrentClock(), &platform::SystemClock());
}

}  // namespace
