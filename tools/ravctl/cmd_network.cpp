// SPDX-License-Identifier: BSD-3-Clause
// network, rates, stats and tonemap: what the powerline network looks like
// from the PC, read through the network model (netview/).
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>

#include "commands.h"
#include "net_core.h"
#include "station_text.h"
#include "station/text.h"
#include "targets.h"

namespace ravctl {
namespace {

// Counter names in the documents' one style: "BytesSent" -> "bytes_sent",
// "MPDUTxAck" -> "mpdu_tx_ack".
std::string SnakeCase(const std::string& name) {
  // Each character is lowercased, and an underscore goes before an uppercase letter that starts a
  // new word. For "MPDUTxAck" the M, P, D and U get none. The T gets one because it follows an
  // uppercase letter and comes before a lowercase one. The A gets one because it follows the
  // lowercase x. The result is "mpdu_tx_ack".
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
    // Digits count as neither lower nor upper case, so "Rx2Bytes" gets no underscore before the B
    // and becomes "rx2bytes".
    const bool prev_lower = i > 0 && std::islower(static_cast<unsigned char>(name[i - 1])) != 0;
    const bool next_lower = i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1])) != 0;
    const bool prev_upper = i > 0 && std::isupper(static_cast<unsigned char>(name[i - 1])) != 0;
    // The first character never gets an underscore, so a name never starts with one.
    if (upper && i > 0 && (prev_lower || (prev_upper && next_lower))) out += '_';
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// A negative rate prints as "-" so the column shows no number; zero still prints as "0".
std::string Rate(int mbps) { return mbps < 0 ? "-" : std::to_string(mbps); }

// --dot and --json are refused together before anything is read; without either, each network
// prints as a text table.
int CmdNetwork(const Options& o) {
  if (o.dot && o.json) return Usage(o, "give either --dot or --json");
  uint32_t ms = 0;
  // DiscoveryTime parses --time here. A nonzero code ends the command before any station is
  // gathered.
  if (const int rc = DiscoveryTime(o, &ms)) return rc;
  // No station is a failure: with --json the error object stands alone.
  std::vector<netview::Network> nets;
  if (const int rc = GatherAll(o, &nets)) return rc;
  // Every station of every network is collected with its MAC, its adapter's MAC, its name and 1
  // when attached (0 otherwise). This happens before any output, so CacheStations gets them
  // whichever format follows.
  std::vector<Target> seen;
  for (const netview::Network& n : nets)
    for (const netview::Station& st : n.stations)
      seen.push_back({netview::MacText(st.mac), n.adapter_mac, st.name, st.attached ? 1 : 0});
  CacheStations(seen);
  if (o.json) {
    Json arr = Json::array();
    for (const netview::Network& n : nets) arr.push_back(NetworkJson(n));
    PrintJson(Json{{"networks", arr}});
  } else {
    // Networks print in the order GatherAll returned them. In text, every adapter after the first
    // is preceded by a blank line. With --dot the graphs follow each other with nothing between
    // them.
    for (size_t i = 0; i < nets.size(); ++i) {
      if (o.dot) {
        std::fputs(netview::RenderDot(nets[i]).c_str(), stdout);
        continue;
      }
      std::printf("%sAdapter %s (%s)\n\n%s", i > 0 ? "\n" : "", nets[i].adapter.c_str(),
                  nets[i].adapter_mac.c_str(), netview::RenderTable(nets[i]).c_str());
    }
  }
  return kOk;
}

// The links of one station, turned so that it is their "from" end.
std::vector<netview::Link> LinksOf(const netview::Network& net, const netview::Mac& mac) {
  // The links are kept in the order of net.links. A link that names the station only as "to" is
  // copied with its ends swapped and its two rates given in the other order, so the station is
  // always the "from" end.
  std::vector<netview::Link> out;
  for (const netview::Link& l : net.links) {
    if (l.from == mac) out.push_back(l);
    // Both checks run on each link, so a link whose two ends are both the station would be added
    // twice.
    if (l.to == mac) out.push_back({l.to, l.from, l.rx_mbps, l.tx_mbps});
  }
  return out;
}

// "-" stands in when the MAC is not among the network's stations or its station has an empty name.
std::string NameOf(const netview::Network& net, const netview::Mac& mac) {
  const netview::Station* st = FindIn(net, mac);
  return st == nullptr || st->name.empty() ? "-" : st->name;
}

int CmdRates(const Options& o) {
  uint32_t ms = 0;
  if (const int rc = DiscoveryTime(o, &ms)) return rc;
  netview::Adapter adapter;
  netview::Mac mac{};
  // o.args[0] is the STATION argument; kRatesCommand requires exactly one positional argument.
  if (const int rc = ResolveStation(o, o.args[0], &adapter, &mac)) return rc;
  netview::Network net;
  // The network is gathered through the adapter and station that ResolveStation chose, so the
  // links come from that station's network.
  if (const int rc = GatherWith(o, adapter, mac, &net)) return rc;
  const std::vector<netview::Link> links = LinksOf(net, mac);
  if (o.json) {
    Json arr = Json::array();
    for (const netview::Link& l : links) {
      Json j = LinkJson(l);
      const netview::Station* peer = FindIn(net, l.to);
      // A peer that is not among the gathered stations gets a JSON null name rather than "-", so
      // scripts can tell an unknown peer from a named one.
      j["name"] = peer == nullptr ? Json(nullptr) : Json(Text(peer->name));
      arr.push_back(j);
    }
    Json j = Json::object();
    j["station"] = netview::MacText(mac);
    j["links"] = arr;
    PrintJson(j);
    return kOk;
  }
  // TX is the rate from the station to the peer and RX the rate back, as LinksOf oriented each
  // link.
  std::printf("%-17s  %-24s  %9s  %9s\n", "Peer", "Name", "TX Mbit/s", "RX Mbit/s");
  for (const netview::Link& l : links)
    std::printf("%-17s  %-24s  %9s  %9s\n", netview::MacText(l.to).c_str(),
                station::escapeControls(NameOf(net, l.to)).c_str(),
                Rate(l.tx_mbps).c_str(), Rate(l.rx_mbps).c_str());
  // The header still prints when there are no links, followed by this note.
  if (links.empty()) std::printf("(%s reports no rate to another station)\n", netview::MacText(mac).c_str());
  return kOk;
}

// Named counters of the link statistics, in the confirmations' order.
std::vector<std::pair<const char*, uint64_t>> TxCounters(const netview::LinkStats& s) {
  // There are ten transmit counters and nine receive counters. Counters that exist in both
  // directions share a name, so the "transmit" and "receive" JSON objects can be compared key by
  // key.
  return {{"beacon_periods", s.beacon_periods_tx}, {"msdus", s.tx_msdus},       {"octets", s.tx_octets},
          {"segments", s.tx_segs},                 {"segments_ok", s.tx_seg_suc}, {"segments_dropped", s.tx_seg_dropped},
          {"pbs", s.tx_pbs},                       {"mpdus", s.tx_mpdus},       {"bursts", s.tx_bursts},
          {"sacks", s.tx_sacks}};
}
std::vector<std::pair<const char*, uint64_t>> RxCounters(const netview::LinkStats& s) {
  // Only the receive side has "segments_missed" and "icv_fails"; only the transmit side has
  // "segments", "segments_dropped" and "sacks".
  return {{"beacon_periods", s.beacon_periods_rx}, {"msdus", s.rx_msdus},        {"octets", s.rx_octets},
          {"segments_ok", s.rx_seg_suc},           {"segments_missed", s.rx_seg_missed}, {"pbs", s.rx_pbs},
          {"bursts", s.rx_bursts},                 {"mpdus", s.rx_mpdus},        {"icv_fails", s.rx_icv_fails}};
}

int CmdStats(const Options& o) {
  uint32_t ms = 0;
  if (const int rc = DiscoveryTime(o, &ms)) return rc;
  netview::Adapter adapter;
  netview::Mac mac{};
  if (const int rc = ResolveStation(o, o.args[0], &adapter, &mac)) return rc;
  std::vector<netview::Mac> peers;
  // The --peer MAC is parsed before the network is gathered, so a malformed MAC is a usage error
  // without any traffic.
  netview::Mac peer{};
  if (!o.peer.empty())
    if (const int rc = ParseMacArg(o, o.peer, "--peer", &peer)) return rc;
  netview::Network net;
  if (const int rc = GatherWith(o, adapter, mac, &net)) return rc;
  if (!o.peer.empty()) {
    // Counters of a link to no station would read as zeros, not as an error.
    if (FindIn(net, peer) == nullptr || peer == mac) {
      std::string list;
      for (const netview::Station& s : net.stations)
        if (s.mac != mac) list += (list.empty() ? "" : ", ") + netview::MacText(s.mac);
      return Usage(o, "--peer %s is no other station of the network of %s; %s", netview::MacText(peer).c_str(),
                   netview::MacText(mac).c_str(), list.empty() ? "it has no other station" : ("the stations are: " + list).c_str());
    }
    peers.push_back(peer);
  } else {
    // Every station it has a link with.
    for (const netview::Link& l : LinksOf(net, mac)) peers.push_back(l.to);
  }
  const netview::Options vo = ViewOptions(o);
  // The TR-069 counters are read once for the station; the link statistics are read once per peer
  // below.
  const netview::Tr069Stats tr = netview::ReadTr069Stats(adapter.index, mac, vo);
  std::vector<std::pair<netview::Mac, netview::LinkStats>> links;
  for (const netview::Mac& p : peers) links.emplace_back(p, netview::ReadLinkStats(adapter.index, mac, p, vo));
  // The command fails only when nothing succeeded: neither the TR-069 read nor either direction of
  // any link.
  bool any = tr.ok;
  for (const auto& l : links) any = any || l.second.tx_ok || l.second.rx_ok;
  if (!any) {
    // The reason shown is the TR-069 reason if it has one, else "no answer" when there were no
    // peers, else the first link's reason.
    Err("%s gave no statistics: %s", netview::MacText(mac).c_str(),
        !tr.reason.empty() ? tr.reason.c_str() : links.empty() ? "no answer" : links[0].second.reason.c_str());
    // The exit code looks only at the TR-069 reason. "no answer" or any reason containing "cannot
    // open" gives kNoAnswer; every other reason gives kStationError.
    return tr.reason == "no answer" || tr.reason.find("cannot open") != std::string::npos ? kNoAnswer
                                                                                          : kStationError;
  }
  if (o.json) {
    Json j = Json::object();
    j["station"] = netview::MacText(mac);
    Json ls = Json::array();
    for (const auto& l : links) {
      Json e = Json::object();
      e["from"] = netview::MacText(mac);
      e["to"] = netview::MacText(l.first);
      Json tx = Json::object(), rx = Json::object();
      for (const auto& c : TxCounters(l.second)) tx[c.first] = c.second;
      for (const auto& c : RxCounters(l.second)) rx[c.first] = c.second;
      // A direction that was not read becomes null rather than an object of zeros. "error" is
      // non-null whenever the link read is not fully ok, so one link can carry counters and an
      // error together.
      e["transmit"] = l.second.tx_ok ? tx : Json(nullptr);
      e["receive"] = l.second.rx_ok ? rx : Json(nullptr);
      e["error"] = l.second.ok ? Json(nullptr) : Json(Text(l.second.reason));
      ls.push_back(e);
    }
    j["links"] = ls;
    if (tr.ok) {
      Json t = Json::object();
      // At most the first 20 TR-069 values are printed, each keyed by the snake-case form of its
      // name, so "BytesSent" becomes "bytes_sent".
      for (size_t i = 0; i < tr.values.size() && i < 20; ++i) t[SnakeCase(netview::kTr069Names[i])] = tr.values[i];
      j["tr069"] = t;
      // tr069_error is set to null on success, so both keys are present in every JSON answer.
      j["tr069_error"] = nullptr;
    } else {
      j["tr069"] = nullptr;
      j["tr069_error"] = Text(tr.reason);
    }
    PrintJson(j);
    return kOk;
  }
  // Each link prints only the directions that were read, then its reason in parentheses when the
  // read was not fully ok.
  for (const auto& l : links) {
    std::printf("Link %s -> %s\n", netview::MacText(mac).c_str(), netview::MacText(l.first).c_str());
    if (l.second.tx_ok)
      for (const auto& c : TxCounters(l.second)) std::printf("  transmit %-18s %llu\n", c.first, static_cast<unsigned long long>(c.second));
    if (l.second.rx_ok)
      for (const auto& c : RxCounters(l.second)) std::printf("  receive  %-18s %llu\n", c.first, static_cast<unsigned long long>(c.second));
    if (!l.second.ok) std::printf("  (%s)\n", l.second.reason.c_str());
  }
  std::printf("TR-069 statistics of %s\n", netview::MacText(mac).c_str());
  if (tr.ok) {
    for (size_t i = 0; i < tr.values.size() && i < 20; ++i)
      std::printf("  %-30s %llu\n", SnakeCase(netview::kTr069Names[i]).c_str(), static_cast<unsigned long long>(tr.values[i]));
  } else {
    std::printf("  (%s)\n", tr.reason.c_str());
  }
  return kOk;
}

int CmdTonemap(const Options& o) {
  // Unlike the other commands here, tonemap parses no --time and does not call DiscoveryTime.
  if (o.csv && o.json) return Usage(o, "give either --csv or --json");
  netview::Adapter adapter;
  netview::Mac mac{};
  if (const int rc = ResolveStation(o, o.args[0], &adapter, &mac)) return rc;
  // Without --peer the optional stays empty, and ReadToneMap is asked for no particular peer.
  std::optional<netview::Mac> peer;
  if (!o.peer.empty()) {
    netview::Mac p{};
    if (const int rc = ParseMacArg(o, o.peer, "--peer", &p)) return rc;
    peer = p;
  }
  const netview::ToneMap tm = netview::ReadToneMap(adapter.index, mac, peer, ViewOptions(o));
  if (!tm.ok) {
    Err("tone map of %s: %s", netview::MacText(mac).c_str(), tm.reason.c_str());
    // NoSuchStationOr gets the code that fits the reason: kNoAnswer for "no answer" or a "cannot
    // open" reason, kStationError otherwise.
    return NoSuchStationOr(adapter, mac,
                           tm.reason == "no answer" || tm.reason.find("cannot open") != std::string::npos
                               ? kNoAnswer
                               : kStationError);
  }
  char mhz[32];
  if (o.csv) {
    std::printf("carrier,frequency_mhz,value\n");
    for (size_t i = 0; i < tm.values.size(); ++i) {
      // The frequency is formatted to four decimals into mhz, a buffer of 32 bytes, and then
      // printed as a string.
      std::snprintf(mhz, sizeof mhz, "%.4f", tm.FrequencyMhz(i));
      std::printf("%zu,%s,%u\n", i, mhz, tm.values[i]);
    }
    return kOk;
  }
  if (o.json) {
    Json j = Json::object();
    j["station"] = netview::MacText(mac);
    j["peer"] = peer ? Json(netview::MacText(*peer)) : Json(nullptr);
    // "carriers_in_use" comes from tm.value, while "carriers" is the full per-carrier list.
    j["carriers_in_use"] = tm.value;
    j["first_carrier_mhz"] = tm.start_mhz;
    j["carrier_spacing_mhz"] = tm.spacing_mhz;
    j["carriers"] = tm.values;
    PrintJson(j);
    return kOk;
  }
  // Runs of equal values, so that 1155 carriers fit a screen.
  std::printf("Tone map of %s%s: %zu carriers, %.3f to %.3f MHz\n", netview::MacText(mac).c_str(),
              peer ? (" towards " + netview::MacText(*peer)).c_str() : "", tm.values.size(), tm.FrequencyMhz(0),
              tm.FrequencyMhz(tm.values.empty() ? 0 : tm.values.size() - 1));
  // Each following row is one run of carriers with equal values: its index range, its frequency
  // range and the shared value.
  std::printf("%-11s  %-19s  %s\n", "Carriers", "MHz", "Value");
  // k moves forward while the next carrier equals the run's first. For values 0,0,3,3,3,1 the rows
  // are "0-1" with 0, "2-4" with 3 and "5-5" with 1. An empty map prints no rows.
  for (size_t i = 0; i < tm.values.size();) {
    size_t k = i;
    while (k + 1 < tm.values.size() && tm.values[k + 1] == tm.values[i]) ++k;
    char range[48], freq[64];
    std::snprintf(range, sizeof range, "%zu-%zu", i, k);
    std::snprintf(freq, sizeof freq, "%.3f-%.3f", tm.FrequencyMhz(i), tm.FrequencyMhz(k));
    std::printf("%-11s  %-19s  %u\n", range, freq, tm.values[i]);
    // The next run starts right after the last equal carrier, so each carrier is in exactly one
    // row.
    i = k + 1;
  }
  return kOk;
}

}  // namespace

// After the texts come the accepted options and two argument counts: 0 and 0 here, since network
// takes no STATION.
const Command kNetworkCommand = {
    "network", "Shows every station with its role and the PHY rates between them.",
    "network [--adapter MAC|NAME] [--time MS] [--json | --dot]",
    "Shows every station behind the adapter(s) with name, model, firmware, role\n"
    "(CCo, local: attached to the PC, remote) and TEI, and the average PHY rates\n"
    "in both directions between each pair of stations that reports them.",
    "  --time MS   how long to listen for discovery answers (default 1000)\n"
    "  --dot       the topology as Graphviz DOT: ravctl network --dot | dot -Tsvg\n"
    "Exit status 3 when no station answered.\n",
    {"time", "dot"}, 0, 0, CmdNetwork};

const Command kRatesCommand = {
    "rates", "Shows the PHY rates a station reports to every other station.", "rates STATION [--json]",
    "Shows the average PHY rates (Mbit/s) between STATION and every other station\n"
    "of its network: TX from STATION to the peer, RX from the peer to STATION.",
    "  --time MS   how long to listen for discovery answers (default 1000)\n", {"time"}, 1, 1, CmdRates};

const Command kStatsCommand = {
    "stats", "Shows a station's link and TR-069 statistics.", "stats STATION [--peer MAC] [--json]",
    "Shows the transmit and receive statistics of STATION's links and its twenty\n"
    "TR-069 interface counters.",
    "  --peer MAC  only the link to this station (default: every station it has\n"
    "              a rate to)\n"
    "  --time MS   how long to listen for discovery answers (default 1000)\n",
    {"peer", "time"}, 1, 1, CmdStats};

// tonemap lists no "time" option, in line with CmdTonemap never calling DiscoveryTime.
const Command kTonemapCommand = {
    "tonemap", "Shows a station's tone map: the value of every carrier.", "tonemap STATION [--peer MAC] [--csv | --json]",
    "Shows the tone map of STATION (towards --peer when given): one value per\n"
    "carrier of the 1155 from 1.8 to 30 MHz; as text, runs of equal values.",
    "  --peer MAC  the tone map towards this station\n"
    "  --csv       one line per carrier: carrier index, frequency in MHz, value\n",
    {"peer", "csv"}, 1, 1, CmdTonemap};

}  // namespace ravctl
