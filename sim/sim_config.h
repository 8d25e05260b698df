// SPDX-License-Identifier: BSD-3-Clause
// Station description file and fault specifications of the simulator.
//
// File format: lines "key = value"; '#' starts a comment; "[station]" opens
// the description of one more station. Keys before the first section are
// global (see kHelpConfig in sim_config.cpp for the full list).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/sim_codec.h"
#include "sim/sim_netdata.h"

namespace sim {

enum class FaultKind {
  kDrop,           // the request is handled, its answer lost
  kIgnore,         // the request is lost before the station sees it
  kDelay,          // the answer leaves after delay_ms
  kDuplicate,      // the answer leaves twice
  kLate,           // the answer leaves after the next request arrives
  kWrongId,        // the answer carries another message id
  kBadCrc,         // the answer's CRC-32 is wrong (MMV 1 vendor answers; with mmtype
                   // 0xA012 also an authorisation indication)
  kError,          // an error confirmation instead of the answer
  kRefuseUpgrade,  // APFW_UPGRADE refused with a text
  kClear,          // an MMV 1 request answered in clear (MMV 2 framing)
  kHpav,           // the answer sent as a standard message (0x88E1)
  kWidth0,         // APFW_GET_PARAM answered with value size 0, the count kept
  kWrongBlock,     // an APFW_UPGRADE block n confirmed as block n + 7
  kLateDuplicate,  // the answer leaves, and once more after the next request
};

struct FaultSpec {
  FaultKind kind = FaultKind::kDrop;
  bool by_rate = false;     // rate (probability per eligible answer) or count
  double rate = 0;          // 0..1
  uint32_t count = 0;       // remaining injections when !by_rate
  int mmtype = -1;          // only answers to this request type; -1 = any
  bool any_station = true;  // else only the station with this MAC
  Mac station{};
  uint32_t delay_ms = 500;     // kDelay
  int block = -1;              // kRefuseUpgrade, kWrongBlock, kIgnore: only APFW_UPGRADE block N (0 = the start)
  std::string text = "Upgrade refused";  // kRefuseUpgrade
  uint32_t injected = 0;
};

const char* FaultName(FaultKind k);
// "KIND [count=N|rate=P] [mmtype=0xNNNN] [station=MAC] [delay=MS] [block=N] [text=...]"
// text= takes the rest of the line. Without count/rate the count is 1.
bool ParseFault(const std::string& spec, FaultSpec& out, std::string& error);

// One parameter value store entry: width bytes per value, values little-endian.
struct Param {
  uint8_t width = 1;
  Bytes data;  // count * width bytes
  size_t count() const { return width ? data.size() / width : 0; }
};

enum class AnswerMode { kError, kIgnore, kPayload };
struct CannedAnswer {
  AnswerMode mode = AnswerMode::kError;
  Bytes payload;
};

struct StationConfig {
  Mac mac{};
  uint8_t kind = 2;
  std::string text;
  uint8_t mmv = 1;
  std::string firmware = "V0.2.0.5RD200v2-NA-SIM";
  std::string upgraded_firmware;  // firmware text after a completed binimage transfer
  std::string name;
  Bytes nmk, nid;                 // 16 / 7 bytes
  uint32_t led = 0;
  Mac cco{};
  bool cco_set = false;
  std::string password = "Pqrbgo fwavps fcjl tgoqzk qlceof mx xss azdx node";
  uint8_t tei = 1, snid = 1;
  int restart_silence_ms = -1;    // -1: the global value
  std::set<uint16_t> refuse_set;  // SET_PARAM ids answered with refuse_code
  uint8_t refuse_code = 1;
  Bytes factory_nmk, factory_nid;
  uint32_t factory_led = 0;
  std::string factory_name;
  std::map<uint16_t, Param> extra_params;
  std::map<uint16_t, size_t> short_params;  // GET answered with only this many values
  std::map<uint16_t, CannedAnswer> answers;

  // Network data. Rates in Mbit/s as this station reports them towards a
  // peer: tx = this -> peer, rx = peer -> this. A pair configured on one side
  // only is seen mirrored from the other.
  std::map<Mac, std::pair<uint16_t, uint16_t>> rates;
  struct RateStep {
    uint64_t after_ms = 0;  // since the simulator started
    Mac peer{};
    uint16_t tx = 0, rx = 0;
  };
  std::vector<RateStep> rate_steps;
  Bytes tones;                     // 1155 values, or empty: shaped by tone_shape
  std::map<Mac, Bytes> peer_tones;  // towards one peer
  ToneShape tone_shape;
  struct HeardNetwork {
    Bytes nid;  // 7 bytes
    uint8_t snid = 0;
  };
  std::vector<HeardNetwork> heard;  // networks heard besides the station's own
};

struct SimConfig {
  std::vector<StationConfig> stations;
  std::vector<FaultSpec> faults;
  uint32_t restart_silence_ms = 3000;
  uint64_t seed = 1;
  double drift_percent = 0;  // every rate swings by +-drift_percent ...
  uint32_t drift_period_ms = 60000;  // ... over this period
};

// Parses the description file text; error names the line on failure.
bool ParseConfig(const std::string& text, SimConfig& out, std::string& error);
bool LoadConfig(const std::string& path, SimConfig& out, std::string& error);

extern const char kHelpConfig[];

}  // namespace sim
