// SPDX-License-Identifier: BSD-3-Clause
// The simulated stations: request handling, parameter and section stores,
// indications and fault injection. No sockets here: frames in, frames out,
// so that tests drive it directly.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sim/sim_codec.h"
#include "sim/sim_config.h"

namespace sim {

struct OutFrame {
  uint64_t due_ms = 0;  // send at or after this time
  Bytes bytes;
};

struct Section {
  std::string key;
  Bytes data;
  bool complete = false;
  uint32_t blocks = 0;       // blocks stored
  uint32_t retransmits = 0;  // blocks confirmed again without storing
};

struct IndicationRecord {
  std::string type;  // "authorize" or "channel_monitor"
  uint8_t msg_id = 0;
  uint8_t mmv = 0;
  uint32_t frames = 0;
  Bytes delivered;  // what a receiver hands its subscribers
  uint32_t acks = 0;
};

struct AckRecord {
  uint8_t msg_id = 0;
  uint8_t mmv = 0;
  bool framing_ok = true;
  bool matched = false;  // acknowledged an indication this station sent
};

// A network key the station accepted. variant 1 carries the NID; variant 0
// one byte instead, and the station keeps its NID.
struct KeyRecord {
  uint8_t variant = 0;
  Bytes nmk;
  Bytes nid;
  uint8_t byte = 0;
};

struct Station {
  explicit Station(const StationConfig& c);

  StationConfig cfg;
  VendorCipher cipher;
  std::map<uint16_t, Param> params;
  uint64_t silent_until = 0;

  // Firmware transfer in progress (or the last one).
  bool transfer_open = false;
  std::string transfer_key;
  uint16_t last_block = 0;
  bool last_transfer_complete = false;
  std::map<std::string, Section> sections;

  std::vector<IndicationRecord> indications;
  std::vector<AckRecord> acks;
  std::vector<KeyRecord> keys;
  uint8_t next_ind_id = 0x80;
  uint8_t next_fmsn = 1;

  bool host_known = false;
  Mac host{};
  uint8_t host_mmv = 1;
  std::vector<Bytes> late;  // answers held until the next request
  std::map<std::string, uint64_t> counters;

  std::string FirmwareText() const;
  std::string DeviceName() const;
};

class Simulator {
 public:
  explicit Simulator(const SimConfig& cfg);

  // The time rate steps and counters count from; without it, the first
  // frame's or command's time.
  void SetStartMs(uint64_t now_ms);

  // Rates (tx, rx) in Mbit/s that st reports towards peer at now_ms.
  std::pair<unsigned, unsigned> RateOf(const Station& st, const Station& peer, uint64_t now_ms);
  // The same without taking the steps that are due (for the state dump).
  std::pair<unsigned, unsigned> RateAt(const Station& st, const Station& peer, uint64_t now_ms) const;
  // The tone map st reports towards peer: configured, or shaped and fitted
  // to the pair's PHY rate at now_ms (the shape alone towards itself or an
  // address that is no station).
  Bytes ToneMapOf(const Station& st, const Mac& peer, uint64_t now_ms = 0) const;

  // Where completed sections are also written ("" = nowhere).
  void SetSectionsDir(const std::string& dir) { sections_dir_ = dir; }

  // One received Ethernet frame (starting with the destination address).
  void OnFrame(const uint8_t* p, size_t n, uint64_t now_ms, std::vector<OutFrame>& out);

  // One control line. Returns false with a message for a bad command.
  // Commands: ind authorize MAC [HEX] [to=MAC] [mmv=N];
  //           ind channel_monitor MAC [cells=N] [last=N] [to=MAC] [mmv=N];
  //           fault SPEC; clear_faults; silence MAC MS; state PATH;
  //           rate MAC1 MAC2 TX RX (MAC1 -> MAC2 at TX, back at RX, as both see it);
  //           drift PERCENT PERIOD_MS
  bool Command(const std::string& line, uint64_t now_ms, std::vector<OutFrame>& out, std::string& msg);

  std::string StateJson(uint64_t now_ms) const;
  bool WriteState(const std::string& path, uint64_t now_ms, std::string& msg) const;

  Station* Find(const Mac& mac);
  const std::vector<Station>& stations() const { return stations_; }
  const std::map<std::string, uint64_t>& counters() const { return counters_; }

 private:
  struct Answer {
    bool present = false;
    uint16_t mmtype = 0;
    Bytes body;
  };
  struct Request {
    Station* st = nullptr;
    Mac from{};
    uint16_t ethertype = 0;
    uint8_t mmv = 0;
    uint16_t mmtype = 0;
    uint8_t msg_id = 0;
    bool exact = false;  // body length known exactly (MMV 1 framing)
    Bytes body;
  };

  void OnDiscovery(const RxFrame& f, uint64_t now, std::vector<OutFrame>& out);
  void OnStandard(Station& st, const RxFrame& f, uint64_t now, std::vector<OutFrame>& out);
  void OnVendor(Station& st, const RxFrame& f, uint64_t now, std::vector<OutFrame>& out);
  void OnAck(Station& st, const RxFrame& f, uint8_t msg_id, bool framing_ok);

  Answer Handle(Request& r, uint64_t now);
  Answer Malformed(Request& r);
  Answer GetParam(Request& r);
  Answer FactoryReset(Request& r);
  void RestoreFactorySettings(Station& st);
  Answer SetParam(Request& r);
  Answer NwInfo(Request& r);
  Answer Upgrade(Request& r);
  Answer SetKey(Request& r);
  Answer ApNwStats(Request& r, uint64_t now);
  Answer LinkStats(Request& r, uint64_t now);
  Answer Tr069Stats(Request& r, uint64_t now);
  Answer Tr069ToneInfo(Request& r, uint64_t now);
  uint64_t Elapsed(uint64_t now);
  void ApplyDueSteps(uint64_t now);
  void SectionDone(Station& st, Section& s);

  // Faults: the first fault of this kind that applies and fires.
  // block >= 0: an upgrade request (0 = the start), matched against the fault's block.
  bool Fire(FaultKind k, const Station& st, uint16_t mmtype, bool discovery, FaultSpec** which = nullptr,
            int block = -1);
  void Deliver(Station* st, uint16_t mmtype, bool discovery, Bytes frame, uint64_t now,
               std::vector<OutFrame>& out);

  bool SendIndication(const std::string& line, uint64_t now, std::vector<OutFrame>& out, std::string& msg);

  void Count(const std::string& name, Station* st = nullptr);

  std::vector<Station> stations_;
  std::vector<FaultSpec> faults_;
  uint32_t restart_silence_ms_;
  std::mt19937_64 rng_;         // fault decisions
  std::mt19937_64 pad_rng_;     // padding and IVs, separate so faults stay reproducible
  std::string sections_dir_;
  std::map<std::string, uint64_t> counters_;

  // Network data: rates per ordered station pair, steps still to come.
  std::map<std::pair<Mac, Mac>, std::pair<uint16_t, uint16_t>> rates_;
  struct PendingStep {
    uint64_t after_ms;
    Mac from, to;
    uint16_t tx, rx;
  };
  std::vector<PendingStep> steps_;
  double drift_percent_ = 0;
  uint32_t drift_period_ms_ = 60000;
  bool started_ = false;
  uint64_t start_ms_ = 0;
};

Bytes ErrorCnfBody(uint8_t reason, uint16_t request_mmtype);

}  // namespace sim
