// SPDX-License-Identifier: BSD-3-Clause
// Network data of the simulated stations: PHY rates between them (with drift
// and steps over time), tone maps shaped like a powerline channel, and the
// link and TR-069 counters that grow with the traffic those rates carry.
// Pure functions, so that the engine and its tests share them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_codec.h"

namespace sim {

// HomePlug AV carriers: 1155 on the 100/4096 MHz grid, from carrier 74
// (1.81 MHz) to carrier 1228 (29.98 MHz).
constexpr size_t kToneCarriers = 1155;
constexpr unsigned kFirstCarrier = 74;
constexpr double kCarrierSpacingMhz = 100.0 / 4096;
inline double CarrierMhz(size_t i) { return (kFirstCarrier + static_cast<double>(i)) * kCarrierSpacingMhz; }

// Bits per carrier the modulations carry (BPSK ... 1024-QAM); a tone map
// holds only these.
uint8_t SnapBits(double bits);

struct ToneFade {
  double centre_mhz = 0, width_mhz = 0;
  double depth_bits = 0;  // lost at the centre, fading linearly to the edges
};

// A channel: a flat start, a linear roll-off towards 30 MHz, notched bands
// (no carrier used), fades (noise from appliances) and a small ripple.
struct ToneShape {
  // What the channel could carry at the low end, in bits per carrier; the
  // modulations stop at 10, so a little headroom keeps the low band at 10.
  double max_bits = 11.5;
  double rolloff_bits = 4;  // lost from the first to the last carrier
  std::vector<std::pair<double, double>> notches = DefaultNotches();
  std::vector<ToneFade> fades;
  bool ripple = true;
  static std::vector<std::pair<double, double>> DefaultNotches();  // amateur radio bands
};

// One value per carrier; seed varies the ripple between station pairs.
Bytes ShapeToneMap(const ToneShape& shape, uint64_t seed);
// Carriers in use (value above 0).
uint16_t UsedCarriers(const Bytes& tones);
// The PHY rate a tone map carries: bits per OFDM symbol, rate 16/21 coding,
// one symbol every 46.52 us (40.96 us and the shortest guard interval).
double ToneMapRateMbps(const Bytes& tones);
// The shaped map raised or lowered as a whole until it carries rate_mbps
// (as near as the modulations allow; all carriers at 10 bits at most).
Bytes FitToneMap(const ToneShape& shape, uint64_t seed, unsigned rate_mbps);

// "V*N V*N ..." runs or single values "V", 1155 values in all, each 0..10.
bool ParseTones(const std::string& text, Bytes& out, std::string& error);
// "F1-F2 F3-F4 ..." MHz ranges ("none" for no notch).
bool ParseNotches(const std::string& text, std::vector<std::pair<double, double>>& out, std::string& error);
// "CENTRE:WIDTH:DEPTH ..." (MHz, MHz, bits).
bool ParseFades(const std::string& text, std::vector<ToneFade>& out, std::string& error);

// Rate scaling at elapsed_ms for a drift of +-percent over period_ms; phase
// (0..1) shifts pairs against each other.
double DriftFactor(double percent, uint32_t period_ms, uint64_t elapsed_ms, double phase);

// Link statistics confirmation body (vendor CM_LINK_STATS form): beacon
// period count, then eight receive or nine transmit counters, from the traffic
// a link of rate_mbps carried in elapsed_ms.
//   transmit: BeaconPeriodCnt(2) MSDUs Octets Segs SegSuc SegDropped PBs MPDUs Bursts SACKs (4 each) = 38
//   receive:  BeaconPeriodCnt(2) MSDUs Octets SegSuc SegMissed PBs Bursts MPDUs ICVFails (4 each) = 34
Bytes LinkStatsBody(bool receive, unsigned rate_mbps, uint64_t elapsed_ms);

// TR-069 statistics body (140 bytes), in the order and widths of the TR-181
// PowerLine interface statistics: Bytes/Packets Sent/Received (64), Errors
// (32), Unicast (64), Discard (32), Multicast and Broadcast (64),
// UnknownProto (32), MPDU TxAck/TxCol/TxFailed/RxAck/RxFailed (64).
Bytes Tr069StatsBody(unsigned tx_mbps_sum, unsigned rx_mbps_sum, uint64_t elapsed_ms);

}  // namespace sim
