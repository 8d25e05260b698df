// SPDX-License-Identifier: BSD-3-Clause
// adapters and discover: what the PC has and what answers behind it.
#include <cstdio>

#include "commands.h"
#include "station_text.h"
#include "station/text.h"
#include "targets.h"

namespace ravctl {
namespace {

// Reaching the end of this function always returns kOk, whether or not any adapter was listed and
// whether or not capture rights are present.
int CmdAdapters(const Options& o) {
  AdapterList list;
  Json arr = Json::array();
  // Walks the adapter list node by node through next until the end of the chain.
  for (const tS_ravlink_if* a = list.head(); a != nullptr; a = a->next) {
    Json ips = Json::array();
    std::string ip_text;
    for (const tS_ravlink_ipaddr* ip = a->ips; ip != nullptr; ip = ip->next) {
      // An entry without address text is left out of both the JSON array and the text column.
      if (ip->addr == nullptr) continue;
      ips.push_back(Text(ip->addr));
      // Joins the addresses with commas and no spaces, so two addresses print as one column entry
      // "a,b".
      ip_text += (ip_text.empty() ? "" : ",") + std::string(ip->addr);
    }
    // A missing name, description or MAC becomes an empty string, so neither printf nor Text is
    // handed a null pointer.
    const char* name = a->name != nullptr ? a->name : "";
    const char* desc = a->description != nullptr ? a->description : "";
    const char* mac = a->mac != nullptr ? a->mac : "";
    if (o.json) {
      Json j = Json::object();
      j["index"] = static_cast<unsigned>(a->index);
      j["name"] = Text(name);
      j["description"] = Text(desc);
      j["mac"] = Text(mac);
      j["ipv4"] = ips;
      arr.push_back(j);
    } else {
      // One line is printed per adapter as it is visited; an adapter without a usable IPv4 address
      // shows "-" in that column.
      std::printf("%u  %-16s %s  %-15s %s\n", a->index, name, mac, ip_text.empty() ? "-" : ip_text.c_str(), desc);
    }
  }
  // JSON is printed once, after the walk, as a single object whose adapters array may be empty.
  if (o.json) PrintJson(Json{{"adapters", arr}});
  // Listing needs no capture; every other command would stop here.
  if (!CanCapture()) Note("note: %s", NoRightsText().c_str());
  return kOk;
}

int CmdDiscover(const Options& o) {
  uint64_t time_ms = kDefaultDiscoveryMs;
  // An empty --time keeps the default; text that fails to parse, a value above 600000 and 0 are
  // all usage errors.
  if (!o.time.empty() && (!ParseUnsigned(o.time, 600000, &time_ms) || time_ms == 0))
    return Usage(o, "--time takes milliseconds, 1 to 600000");
  std::vector<AdapterInfo> adapters;
  // Any nonzero code from choosing the adapters ends the command with that same code.
  if (const int rc = SelectAdapters(o, &adapters)) return rc;
  Json arr = Json::array();
  size_t found = 0;
  std::vector<Target> seen;
  for (const AdapterInfo& a : adapters) {
    // Each adapter is listened to for the full time in turn, so two adapters at 1000 ms take about
    // two seconds in all.
    for (const client::Discovered& n : client::discoverNodes(a.mac, static_cast<uint32_t>(time_ms))) {
      ++found;
      // Every answer is remembered for completion, with its adapter's MAC, an empty name and the
      // attached flag as 1 or 0.
      seen.push_back({n.mac.text(), a.mac, "", n.local ? 1 : 0});
      if (o.json) {
        Json j = Json::object();
        j["station"] = n.mac.text();
        j["adapter"] = AdapterJson(a.name, a.mac, a.index);
        j["attached"] = n.local;
        j["kind"] = n.kind;
        j["mmv"] = n.mmv;
        j["text"] = Text(n.text);
        arr.push_back(j);
      } else {
        std::printf("%s  %s  kind %u%s  mmv %u  %s\n", a.mac.c_str(), n.mac.text().c_str(), n.kind,
                    n.local ? " (local)" : "", n.mmv, station::terminalText(n.text).c_str());
      }
    }
  }
  // For completion: the names stay those read before.
  CacheStations(seen);
  // No station is a failure: with --json the error object stands alone.
  if (o.json && found > 0) PrintJson(Json{{"stations", arr}});
  // found counts every answer on every adapter, so only a run in which no adapter heard anything
  // is an error.
  if (found == 0) {
    Err("no station answered");
    return kNoAnswer;
  }
  return kOk;
}

}  // namespace

const Command kAdaptersCommand = {
    "adapters", "Lists the PC's Ethernet adapters.", "adapters [--json]",
    "Lists the PC's Ethernet adapters: index, name, MAC, IPv4 addresses, description.", "", {}, 0, 0, CmdAdapters};

const Command kDiscoverCommand = {
    "discover", "Finds the stations behind one adapter or every adapter.",
    "discover [--adapter MAC|NAME] [--time MS] [--json]", "Finds the stations behind one adapter, or behind every adapter.",
    "  --time MS   how long to listen for answers on each adapter (default 1000)\n"
    "Prints adapter, station MAC, kind (0 and 1: attached to the adapter), the\n"
    "station's message version and its text. Exit status 3 when none answered.\n",
    {"time"}, 0, 0, CmdDiscover};

}  // namespace ravctl
