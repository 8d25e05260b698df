// SPDX-License-Identifier: BSD-3-Clause
#include "core/platform/platform_log.h"

#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
std::atomic<rvl_trace_sink_fn> g_sink{nullptr};
}

void set_trace_sink(rvl_trace_sink_fn sink) { g_sink.store(sink); }

// A relaxed load is enough here because it only tests whether a sink is set.
bool trace_enabled() { return g_sink.load(std::memory_order_relaxed) != nullptr; }

void dbg(const char* fmt, ...) {
  rvl_trace_sink_fn sink = g_sink.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  // vsnprintf truncates longer messages to 1023 characters plus the terminator.
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  sink(line);
}

// Accepts and discards every message.
void trace(const char*, ...) {}

// Wall-clock milliseconds cut to 32 bits, so the value wraps around.
uint32_t timestamp() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000u +
                               static_cast<uint64_t>(tv.tv_usec) / 1000u);
}

// Monotonic milliseconds in 32 bits wrap about every 49.7 days.
uint32_t monotonic_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// Opens, appends to and closes the file for each line; when the file cannot be opened, the line is
// dropped without an error.
void trace_to_file(const char* path, const char* text) {
  char when[32];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(when, sizeof when, "%H:%M:%S", &local);
  FILE* f = fopen(path, "a");
  if (f == nullptr) return;
  fprintf(f, "[%s] ", when);
  fprintf(f, "[%d] ", static_cast<int>(timestamp()));
  fprintf(f, "%s\n", text);
  fclose(f);
}

// Writes the location and then the message as two separate entries, and exits with status 1.
void error_fatal(const char* file, int line, const char* fmt, ...) {
  char buf[1028];
  snprintf(buf, sizeof buf, "file: '%s' line: '%d'\n", file, line);
  trace_to_file("rvl_err.log", buf);
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  trace_to_file("rvl_err.log", buf);
  exit(1);
}

// Logs only the module and line to a separate file, then exits with status 1.
void assert_fail(const char* module, int line) {
  char buf[1028];
  snprintf(buf, sizeof buf, "file: '%s' line: '%d'\n", module, line);
  trace_to_file("rvl_assert.log", buf);
  exit(1);
}
