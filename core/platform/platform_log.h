// SPDX-License-Identifier: BSD-3-Clause
// Debug trace, log files, fatal errors and the per-module assertion.
#pragma once

#include <cstdarg>
#include <cstdint>

// Debug-trace sink. Lines are formatted only when a sink is installed; with
// none (the default) they cost one atomic load and are never shown.
typedef void (*rvl_trace_sink_fn)(const char* line);
void set_trace_sink(rvl_trace_sink_fn sink);
bool trace_enabled();

// Formats a debug-trace line and hands it to the sink, if any.
void dbg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The library's historical trace entry point: discards everything.
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Milliseconds of the time of day (seconds*1000 + usec/1000), wrapping.
// For log lines only: the time of day can step.
uint32_t timestamp();
// Milliseconds of CLOCK_MONOTONIC, wrapping: for durations and time-outs.
uint32_t monotonic_ms();

// Appends "[HH:MM:SS] [ms] text\n" to path; silently does nothing when the
// file cannot be opened.
void trace_to_file(const char* path, const char* text);

// Logs "file: '...' line: '...'" and the message to rvl_err.log, exits 1.
[[noreturn]] void error_fatal(const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Logs "file: '...' line: '...'" to rvl_assert.log and exits 1.
[[noreturn]] void assert_fail(const char* module, int line);

// Each library source defines RVL_MODULE (its module path, e.g.
// "core/packet/protocol_packet") before using these.
#define RVL_ASSERT(cond)                                   \
  do {                                                     \
    if (!(cond)) ::assert_fail(RVL_MODULE, __LINE__);      \
  } while (0)
#define RVL_FATAL(...) ::error_fatal(RVL_MODULE, __LINE__, __VA_ARGS__)
