// SPDX-License-Identifier: BSD-3-Clause
// monitor: the rates of every link, one line per interval, until the count
// is reached or Ctrl-C.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "commands.h"
#include "net_core.h"
#include "station_text.h"
#include "station/text.h"

namespace ravctl {
namespace {

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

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

  const netview::Options vo = ViewOptions(o);
  const auto start = std::chrono::steady_clock::now();
  const auto step = std::chrono::duration<double>(interval);
  for (uint64_t n = 0; !g_stop && (count == 0 || n < count); ++n) {
    if (n > 0) {
      const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(step * static_cast<double>(n));
      while (!g_stop && std::chrono::steady_clock::now() < due)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            due - std::chrono::steady_clock::now(), std::chrono::milliseconds(50)));
      if (g_stop) break;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Json links = Json::array(), silent = Json::array();
    std::string line = UtcNow();
    for (const netview::Network& net : nets) {
      std::vector<netview::Mac> not_answering;
      for (const netview::Link& l : netview::PollRates(net, &not_answering, vo)) {
        if (only && l.from != *only && l.to != *only) continue;
        links.push_back(LinkJson(l));
        line += "  " + Short(net, l.from) + " -> " + Short(net, l.to) + " " +
                (l.tx_mbps < 0 ? "-" : std::to_string(l.tx_mbps)) + "/" +
                (l.rx_mbps < 0 ? "-" : std::to_string(l.rx_mbps));
      }
      for (const netview::Mac& m : not_answering) {
        if (only && m != *only) continue;
        silent.push_back(netview::MacText(m));
        line += "  " + Short(net, m) + " not answering";
      }
    }
    if (o.json) {
      Json j = Json::object();
      j["time"] = UtcNow();
      j["elapsed_s"] = std::round(elapsed * 1000) / 1000;
      j["links"] = links;
      j["not_answering"] = silent;
      // One object per line, for line-oriented readers.
      std::printf("%s\n", Document(j).dump().c_str());
    } else {
      std::printf("%s\n", line.c_str());
    }
    std::fflush(stdout);
  }
  return kOk;
}

}  // namespace

const Command kMonitorCommand = {
    "monitor", "Prints the rates of every link once per interval.",
    "monitor [STATION] [--interval S] [--count N] [--json]",
    "Prints one line per interval with the PHY rates TX/RX (Mbit/s) of every link\n"
    "(of STATION's links only, when given), named by the stations' names; with\n"
    "--json one JSON object per line. Ctrl-C ends it after the line in progress.",
    "  --interval S  seconds between lines (default 1; decimals allowed)\n"
    "  --count N     stop after N lines (default: until Ctrl-C)\n"
    "  --time MS     how long to listen for discovery answers first (default 1000)\n",
    {"interval", "count", "time"}, 0, 1, CmdMonitor};

}  // namespace ravctl
