// SPDX-License-Identifier: BSD-3-Clause
// The powerline network as the command-line tool and the desktop window see
// it: stations with identity and role, PHY rates between them, tone maps and
// statistics. Plain C++ over the library's exported functions, no Qt.
//
// Every function that talks to stations uses the library's single stack: call
// them from one thread at a time (the window's worker thread, ravctl's main
// thread). A Session keeps the stack up between calls; without one each call
// brings it up and takes it down itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/session.h"

namespace netview {

using Mac = std::array<uint8_t, 6>;

// "02:00:00:00:00:01" (upper case); Parse accepts either case.
std::string MacText(const Mac& mac);
bool ParseMac(const std::string& text, Mac& out);

struct Station {
  Mac mac{};
  std::string name, model, firmware;
  // Cco wins over Local: the station attached to the PC may be the CCo too
  // (attached and cco say both).
  enum class Role { Cco, Local, Remote } role = Role::Remote;
  int tei = 0;             // 0 when the station did not say
  bool answering = false;  // answered its last request
  std::string error;       // why not, or what could not be read
  bool attached = false;   // the station behind the PC's adapter (discovery kind 0 or 1)
  bool cco = false;        // the network's central coordinator
  Mac cco_mac{};           // the CCo the station names (zero when unknown)
  std::array<uint8_t, 7> nid{};
  int snid = -1;
};

const char* RoleName(Station::Role role);  // "CCo", "local", "remote"

// One station pair. tx = from -> to as reported by `from`, rx = to -> from;
// -1 when not reported. from is the station that reported the rates.
struct Link {
  Mac from{}, to{};
  int tx_mbps = -1;
  int rx_mbps = -1;
};

// A network some station hears (CC_DISCOVER_LIST), ours included.
struct HeardNetwork {
  Mac heard_by{};
  std::array<uint8_t, 7> nid{};
  int snid = 0;
  int hybrid_mode = 0;
  int beacon_slots = 0;
  int coordinating_status = 0;
  int beacon_offset = 0;
};

struct Network {
  std::string adapter;      // capture device name
  std::string adapter_mac;  // "XX:XX:XX:XX:XX:XX"
  std::vector<Station> stations;
  std::vector<Link> links;
  std::vector<HeardNetwork> heard;
  std::string error;  // the adapter could not be used, or nothing answered
};

struct Adapter {
  int index = 0;  // the library's 1-based adapter index
  std::string name, description, mac;
};

struct Options {
  std::string password;       // device password; empty: the upgrade wizard's
  uint32_t discovery_ms = 1000;
  unsigned mmv = 2;           // management-message version of the requests
};

// Keeps the library's stack up for its lifetime (nesting allowed).
using Session = client::Session;

std::vector<Adapter> ListAdapters();
// The adapter named by its capture device name, its MAC text (either case)
// or its index as decimal text.
std::optional<Adapter> FindAdapter(const std::string& name_mac_or_index);

// Discovery on the adapter, then per station its identity, role and TEI,
// networks heard, and the rates it reports. A station that does not answer
// stays listed with answering = false and the reason in error.
Network Gather(int adapter_index, const Options& options = {});
// Every adapter that has stations.
std::vector<Network> GatherAll(const Options& options = {});

// Rates only, for live views: asks each station of net for its rates. The
// stations that did not answer are added to not_answering (when given).
std::vector<Link> PollRates(const Network& net, std::vector<Mac>* not_answering = nullptr,
                            const Options& options = {});

// Pure parts, tested without adapters.
// One link per station pair from per-station reports: the report of the
// pair's earlier station (in station order) gives from/to and both rates; a
// pair only the later station reported has that station as from. Reports
// about addresses that are not among the stations are left out.
struct RateReport {
  Mac reporter{};
  Mac peer{};
  int tx_mbps = -1;  // reporter -> peer
  int rx_mbps = -1;  // peer -> reporter
};
std::vector<Link> MergeRates(const std::vector<Station>& stations, const std::vector<RateReport>& reports);
// A poll into the network: the polled links replace the old ones; a station
// is answering unless it is in not_answering (then error says "no answer").
void ApplyPoll(Network& net, const std::vector<Link>& links, const std::vector<Mac>& not_answering);
// Role from the cco and attached flags.
Station::Role RoleOf(const Station& st);

// Tone map of a station (towards peer, when given): one value per carrier.
struct ToneMap {
  std::vector<uint8_t> values;
  double start_mhz = 0, spacing_mhz = 0;
  int value = 0;  // the 16-bit value in front of the carriers
  bool ok = false;
  std::string reason;  // why not ok
  double FrequencyMhz(size_t carrier) const { return start_mhz + spacing_mhz * static_cast<double>(carrier); }
};
ToneMap ReadToneMap(int adapter_index, const Mac& station, const std::optional<Mac>& peer = std::nullopt,
                    const Options& options = {});

struct LinkStats {
  bool ok = false;
  std::string reason;
  // Transmit counters (station -> peer)
  bool tx_ok = false;
  unsigned beacon_periods_tx = 0;
  uint32_t tx_msdus = 0, tx_octets = 0, tx_segs = 0, tx_seg_suc = 0, tx_seg_dropped = 0, tx_pbs = 0,
           tx_mpdus = 0, tx_bursts = 0, tx_sacks = 0;
  // Receive counters (peer -> station)
  bool rx_ok = false;
  unsigned beacon_periods_rx = 0;
  uint32_t rx_msdus = 0, rx_octets = 0, rx_seg_suc = 0, rx_seg_missed = 0, rx_pbs = 0, rx_bursts = 0,
           rx_mpdus = 0, rx_icv_fails = 0;
};
LinkStats ReadLinkStats(int adapter_index, const Mac& station, const Mac& peer, const Options& options = {});

struct Tr069Stats {
  bool ok = false;
  std::string reason;
  std::vector<uint64_t> values;  // the twenty values in confirmation order
};
// Names of the twenty values, as the TR-181 PowerLine interface statistics
// call them (their widths match: 64-bit counters, 32-bit error counts).
extern const char* const kTr069Names[20];
Tr069Stats ReadTr069Stats(int adapter_index, const Mac& station, const Options& options = {});

// Graphviz DOT: stations as nodes (CCo and the attached station marked),
// links labelled "TX n / RX m Mbit/s".
std::string RenderDot(const Network& net);
// A plain text table: stations, then links.
std::string RenderTable(const Network& net);

// Carrier layout of the HomePlug AV tone map: 1155 carriers from 1.8 MHz
// (carrier 74 of the 24.414 kHz grid) to 30 MHz.
constexpr size_t kCarriers = 1155;
constexpr double kCarrierSpacingMhz = 100.0 / 4096;
constexpr double kFirstCarrierMhz = 74 * kCarrierSpacingMhz;

}  // namespace netview
