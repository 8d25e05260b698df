// SPDX-License-Identifier: BSD-3-Clause
// monitor: the rates of every link, a table row per link and interval (or
// a JSON line per interval), until the count is reached or Ctrl-C.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "client/session.h"
#include "commands.h"
#include "net_core.h"
#include "station_text.h"
#include "station/text.h"

namespace ravctl {
namespace {

volatile sig_atomic_t g_stop = 0;
// Written by the handler, whichever thread takes the signal: the sleep
// between polls ends at once instead of at the next time slice.
int g_wake[2] = {-1, -1};
void OnStop(int) {
  g_stop = 1;
  if (g_wake[1] >= 0) {
    const char c = 1;
    const ssize_t n = write(g_wake[1], &c, 1);
    (void)n;
  }
}

// Sleeps until due or Ctrl-C, whichever comes first, waking only for it.
void SleepUntil(std::chrono::steady_clock::time_point due) {
  while (!g_stop) {
    const auto left = due - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    // Rounded up: an early return would only loop.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left + std::chrono::microseconds(999));
    pollfd p{g_wake[0], POLLIN, 0};
    poll(&p, g_wake[0] >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(ms.count(), 24LL * 3600 * 1000)));
  }
}

// The text form: one row per link (and per station not answering), a
// header every 20 rows.
class Table {
 public:
  void Row(const std::string& time, const std::string& from, const std::string& to, const std::string& tx,
           const std::string& rx) {
    if (rows_ % 20 == 0)
      std::printf("%-20s  %-19s  %-19s  %9s  %9s\n", "TIME", "FROM", "TO", "TX Mbit/s", "RX Mbit/s");
    ++rows_;
    std::printf("%-20s  %-19s  %-19s  %9s  %9s\n", time.c_str(), from.c_str(), to.c_str(), tx.c_str(),
                rx.c_str());
  }

 private:
  uint64_t rows_ = 0;
};

std::string Rate(int mbps) { return mbps < 0 ? "-" : std::to_string(mbps); }

// Seconds as a decimal number, 0.1 to 86400.
bool ParseSeconds(const std::string& text, double* out) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end == nullptr || *end != '\0' || !(v >= 0.1 && v <= 86400)) return false;
  *out = v;
  return true;
}

std::string UtcNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string Short(const netview::Network& net, const netview::Mac& mac) {
  for (const netview::Station& st : net.stations)
    if (st.mac == mac && !st.name.empty()) return station::escapeControls(st.name);
  return netview::MacText(mac);
}

int CmdMonitor(const Options& o) {
  double interval = 1;
  if (!o.interval.empty() && !ParseSeconds(o.interval, &interval))
    return Usage(o, "--interval takes seconds, 0.1 to 86400");
  uint64_t count = 0;  // 0: until Ctrl-C
  if (!o.count.empty() && (!ParseUnsigned(o.count, 1000000000, &count) || count == 0))
    return Usage(o, "--count takes a number of lines, at least 1");
  uint32_t ms = 0;
  if (const int rc = DiscoveryTime(o, &ms)) return rc;
  // The library stays open from the first discovery to the last poll: no
  // start-up and close per poll.
  client::Session keep_open;
  std::vector<netview::Network> nets;
  std::optional<netview::Mac> only;
  if (!o.args.empty()) {
    netview::Adapter adapter;
    netview::Mac mac{};
    if (const int rc = ResolveStation(o, o.args[0], &adapter, &mac)) return rc;
    nets.emplace_back();
    if (const int rc = GatherWith(o, adapter, mac, &nets.back())) return rc;
    only = mac;
  } else {
    if (const int rc = GatherAll(o, &nets)) return rc;
  }
  // Ctrl-C (or a TERM) ends the loop after the line in progress.
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  if (g_wake[0] < 0 && pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;

  const netview::Options vo = ViewOptions(o);
  const auto start = std::chrono::steady_clock::now();
  const auto step = std::chrono::duration<double>(interval);
  Table table;
  for (uint64_t n = 0; !g_stop && (count == 0 || n < count); ++n) {
    if (n > 0) {
      SleepUntil(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(step * static_cast<double>(n)));
      if (g_stop) break;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Json links = Json::array(), silent = Json::array();
    const std::string now = UtcNow();
    std::vector<std::array<std::string, 4>> rows;
    for (const netview::Network& net : nets) {
      std::vector<netview::Mac> not_answering;
      for (const netview::Link& l : netview::PollRates(net, &not_answering, vo)) {
        if (only && l.from != *only && l.to != *only) continue;
        links.push_back(LinkJson(l));
        rows.push_back({Short(net, l.from), Short(net, l.to), Rate(l.tx_mbps), Rate(l.rx_mbps)});
      }
      for (const netview::Mac& m : not_answering) {
        if (only && m != *only) continue;
        silent.push_back(netview::MacText(m));
        rows.push_back({Short(net, m), "not answering", "-", "-"});
      }
    }
    if (o.json) {
      Json j = Json::object();
      j["time"] = now;
      j["elapsed_s"] = std::round(elapsed * 1000) / 1000;
      j["links"] = links;
      j["not_answering"] = silent;
      // One object per line, for line-oriented readers.
      std::printf("%s\n", Document(j).dump().c_str());
    } else {
      for (const auto& r : rows) table.Row(now, r[0], r[1], r[2], r[3]);
    }
    std::fflush(stdout);
  }
  return kOk;
}

}  // namespace

const Command kMonitorCommand = {
    "monitor", "Prints the rates of every link once per interval.",
    "monitor [STATION] [--interval S] [--count N] [--json]",
    "Prints a table with one row per link and interval: the PHY rates TX/RX\n"
    "(Mbit/s) of every link (of STATION's links only, when given), named by the\n"
    "stations' names, the header repeated every 20 rows; with --json one JSON\n"
    "object per interval and line. Ctrl-C ends it after the poll in progress.",
    "  --interval S  seconds between lines (default 1; decimals allowed)\n"
    "  --count N     stop after N lines (default: until Ctrl-C)\n"
    "  --time MS     how long to listen for discovery answers first (default 1000)\n",
    {"interval", "count", "time"}, 0, 1, CmdMonitor};

}  // namespace ravctl
