// SPDX-License-Identifier: BSD-3-Clause
#include "sim/sim_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

// The destination every discovery request must carry, and the destination an indication falls back
// to while its station has not yet heard from a host.
const Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The only section keys an upgrade start accepts; any other key is refused with "unknown section".
// SectionDone treats "paramconfig00" and "binimage" specially.
const char* const kSectionKeys[] = {"binimage",  "paramconfig00", "headerinfo00", "microcode",
                                    "ralinkcfg", "ralinkbin",     "smallbinimage", "nullbinimage"};

// Reasons carried in the first byte of an error confirmation.
enum : uint8_t { kErrUnsupported = 1, kErrMalformed = 2, kErrUnknownParam = 3, kErrInjected = 4 };

// Firmware-transfer operation codes.
enum : uint16_t { kOpStart = 2, kOpAccepted = 3, kOpBlock = 4, kOpRefused = 5 };

// The largest block an upgrade accepts, and the size that tells a block from the last one: any
// shorter block, including an empty one, ends the transfer. A 1100-byte section goes as 512 + 512
// + 76, and the third block closes it. A 1024-byte section needs a fourth, empty block.
constexpr size_t kBlockSize = 512;
// Layout of parameter 75: 40 bytes of version text, then 24 bytes of name, 64 bytes in all.
constexpr size_t kVersionBytes = 40, kNameBytes = 24;

// Reads two bytes big-endian from offset at. The caller must have checked that at + 1 is inside b.
uint16_t Be16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
// Block number of an APFW_UPGRADE request (0 = the start), -1 for any other request.
int UpgradeBlockOf(uint16_t mmtype, const Bytes& body) {
  // The body starts Reserved(1) Length(2) OpCode(2), so reading the operation needs at least 5
  // bytes.
  if (mmtype != kUpgradeReq || body.size() < 5) return -1;
  const uint16_t op = Be16(body, 3);
  if (op == kOpStart) return 0;
  // Only a block operation with its Block(2) field present gives a number. Any other operation
  // gives -1, so a fault narrowed to a block never matches it.
  return op == kOpBlock && body.size() >= 7 ? Be16(body, 5) : -1;
}
void PutBe16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
// Appends the low width bytes of v, least significant first; higher bytes are dropped. For
// example, v = 0x01020304 with width 2 appends 04 03.
void PutLe(Bytes& b, uint32_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Parameter 75: firmware version text (space padded) then device name (zero padded).
Bytes IdentityBlock(const std::string& firmware, const std::string& name) {
  // The version is space padded and cut at 40 bytes; the name is then zero padded and cut at 24.
  Bytes b(kVersionBytes, ' ');
  memcpy(b.data(), firmware.data(), std::min(firmware.size(), kVersionBytes));
  // A name of exactly 24 bytes has no terminating zero, which is why TextField also stops at the
  // field's end.
  b.resize(kVersionBytes + kNameBytes, 0);
  memcpy(b.data() + kVersionBytes, name.data(), std::min(name.size(), kNameBytes));
  return b;
}

// Undoes IdentityBlock: it stops at the first zero, at the end of the field or at the end of the
// buffer, then trims trailing spaces. "V1" followed by 38 spaces reads back as "V1".
std::string TextField(const Bytes& b, size_t from, size_t n) {
  std::string s;
  for (size_t i = from; i < from + n && i < b.size() && b[i] != 0; ++i) s.push_back(static_cast<char>(b[i]));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

Param MakeParam(uint8_t width, const Bytes& data) {
  Param p;
  p.width = width;
  p.data = data;
  return p;
}

Bytes Le32(uint32_t v) {
  Bytes b;
  PutLe(b, v, 4);
  return b;
}

// The inverse of PutLe. p must point at width readable bytes, and width must be at most 4.
uint32_t ReadLe(const uint8_t* p, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

std::string JsonString(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o.push_back('\\');
      o.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      o += buf;
    } else {
      o.push_back(static_cast<char>(c));
    }
  }
  return o + "\"";
}

// std::map iterates in key order, so counters come out sorted by name and the output stays stable
// between dumps.
void JsonCounters(std::ostringstream& o, const std::map<std::string, uint64_t>& c) {
  o << "{";
  bool first = true;
  for (const auto& kv : c) {
    o << (first ? "" : ",") << JsonString(kv.first) << ":" << kv.second;
    first = false;
  }
  o << "}";
}

// MacText with the colons removed, for use in file names.
std::string MacFile(const Mac& m) {
  std::string s = MacText(m);
  std::string o;
  for (char c : s)
    if (c != ':') o.push_back(c);
  return o;
}

}  // namespace

// Layout: reason, a zero byte, then the request's mmtype little-endian. Reason 3 for mmtype 0x1234
// gives 03 00 34 12.
Bytes ErrorCnfBody(uint8_t reason, uint16_t request_mmtype) {
  return Bytes{reason, 0, static_cast<uint8_t>(request_mmtype), static_cast<uint8_t>(request_mmtype >> 8)};
}

// Seeds the built-in parameters from the configuration. extra_params are copied last, so an entry
// with a built-in id replaces the default, including its width.
Station::Station(const StationConfig& c) : cfg(c), cipher(c.password) {
  params[70] = MakeParam(1, Bytes(1300, 0xFF));
  params[73] = MakeParam(1, cfg.nid);
  params[74] = MakeParam(1, cfg.nmk);
  // Firmware text and device name live only in this parameter. FirmwareText and DeviceName read
  // them back from here, so SET_PARAM, a factory reset and an upgrade all show up in them.
  params[75] = MakeParam(1, IdentityBlock(cfg.firmware, cfg.name));
  const uint8_t limits[5] = {10, 20, 30, 40, 52};
  // Parameters 96 to 100 each hold one single-byte value.
  for (uint16_t i = 0; i < 5; ++i) params[static_cast<uint16_t>(96 + i)] = MakeParam(1, Bytes{limits[i]});
  // The LED setting is held as one 4-byte little-endian value.
  params[122] = MakeParam(4, Le32(cfg.led));
  for (const auto& kv : cfg.extra_params) params[kv.first] = kv.second;
}

// params.at throws if 75 is absent. The constructor always creates it, and nothing here erases it.
std::string Station::FirmwareText() const { return TextField(params.at(75).data, 0, kVersionBytes); }
std::string Station::DeviceName() const { return TextField(params.at(75).data, kVersionBytes, kNameBytes); }

// Padding draws come from their own generator, so sealing answers does not shift the sequence that
// rate-based faults draw from.
Simulator::Simulator(const SimConfig& cfg)
    : faults_(cfg.faults), restart_silence_ms_(cfg.restart_silence_ms), rng_(cfg.seed), pad_rng_(cfg.seed ^ 0x5A5A) {
  stations_.reserve(cfg.stations.size());
  for (const StationConfig& s : cfg.stations) stations_.emplace_back(s);
  drift_percent_ = cfg.drift_percent;
  drift_period_ms_ = cfg.drift_period_ms;
  // rates_ is keyed by (reporting station, peer) and holds (tx, rx) as that station reports them.
  for (const StationConfig& s : cfg.stations)
    for (const auto& r : s.rates) rates_[{s.mac, r.first}] = r.second;
  // One side configured: the other sees the same link from its end.
  for (const StationConfig& s : cfg.stations)
    for (const auto& r : s.rates)
      if (!rates_.count({r.first, s.mac})) rates_[{r.first, s.mac}] = {r.second.second, r.second.first};
  // Steps are flattened into one list, with the configuring station as from.
  for (const StationConfig& s : cfg.stations)
    for (const auto& st : s.rate_steps) steps_.push_back({st.after_ms, s.mac, st.peer, st.tx, st.rx});
}

void Simulator::SetStartMs(uint64_t now) {
  started_ = true;
  start_ms_ = now;
}

// The first call fixes the start of simulated time. A clock reading earlier than the start gives 0
// rather than wrapping.
uint64_t Simulator::Elapsed(uint64_t now) {
  if (!started_) SetStartMs(now);
  return now >= start_ms_ ? now - start_ms_ : 0;
}

// Each due step is written in both directions and then erased, so it is applied once. Steps are
// not sorted, so of several due steps for one pair, the one later in the list wins.
void Simulator::ApplyDueSteps(uint64_t now) {
  const uint64_t elapsed = Elapsed(now);
  for (auto it = steps_.begin(); it != steps_.end();) {
    if (it->after_ms > elapsed) {
      ++it;
      continue;
    }
    rates_[{it->from, it->to}] = {it->tx, it->rx};
    rates_[{it->to, it->from}] = {it->rx, it->tx};
    Count("rate_steps");
    it = steps_.erase(it);
  }
}

// The mutating form: it takes due steps into rates_ (and counts them), then reads. RateAt gives
// the same numbers without changing state.
std::pair<unsigned, unsigned> Simulator::RateOf(const Station& st, const Station& peer, uint64_t now) {
  ApplyDueSteps(now);
  return RateAt(st, peer, now);
}

// It does not start the clock, so before the first frame elapsed is 0. With nothing configured the
// rate comes from the peer's TEI: a peer with TEI 3 reads (103, 93).
std::pair<unsigned, unsigned> Simulator::RateAt(const Station& st, const Station& peer, uint64_t now) const {
  const uint64_t elapsed = started_ && now >= start_ms_ ? now - start_ms_ : 0;
  std::pair<unsigned, unsigned> r(100u + peer.cfg.tei, 90u + peer.cfg.tei);
  auto it = rates_.find({st.cfg.mac, peer.cfg.mac});
  if (it != rates_.end()) r = {it->second.first, it->second.second};
  // Steps due but not yet taken, in the order they would be taken.
  for (const PendingStep& p : steps_) {
    if (p.after_ms > elapsed) continue;
    if (p.from == st.cfg.mac && p.to == peer.cfg.mac) r = {p.tx, p.rx};
    if (p.to == st.cfg.mac && p.from == peer.cfg.mac) r = {p.rx, p.tx};
  }
  if (drift_percent_ > 0) {
    // Both ends of a pair drift together: the phase depends on the pair only.
    const Mac& lo = std::min(st.cfg.mac, peer.cfg.mac);
    const Mac& hi = std::max(st.cfg.mac, peer.cfg.mac);
    // FNV-1a over the lower MAC, then the higher. This gives a phase in [0, 0.999] that is the
    // same from either end of the pair.
    uint32_t h = 2166136261u;
    for (const Mac* m : {&lo, &hi})
      for (uint8_t b : *m) h = (h ^ b) * 16777619u;
    const double f = DriftFactor(drift_percent_, drift_period_ms_, elapsed, (h % 1000) / 1000.0);
    // Rounds the drifted value and clamps it to 0..65535. With f = 1.05, a rate of 200 becomes
    // 210.
    auto scale = [f](unsigned v) { return static_cast<unsigned>(std::min(65535.0, std::max(0.0, std::round(v * f)))); };
    r = {scale(r.first), scale(r.second)};
  }
  return r;
}

// Priority: an explicit map towards this peer, then the station's own map, then a map fitted to
// the pair's current transmit rate, then a plain shaped map.
Bytes Simulator::ToneMapOf(const Station& st, const Mac& peer, uint64_t now) const {
  auto it = st.cfg.peer_tones.find(peer);
  if (it != st.cfg.peer_tones.end()) return it->second;
  if (!st.cfg.tones.empty()) return st.cfg.tones;
  // Seeded by the pair, so that each peer sees its own ripple.
  uint64_t seed = 0;
  // The seed mixes both MACs, so two peers of one station get different ripples.
  for (uint8_t b : st.cfg.mac) seed = seed << 8 | b;
  for (uint8_t b : peer) seed = seed * 131 + b;
  // Fitting needs the peer to be another configured station. An address that is not a station, or
  // the station itself, falls through to the plain shape.
  for (const Station& o : stations_) {
    // The map a station uses towards a peer is what gives the pair its rate.
    if (o.cfg.mac == peer && &o != &st) return FitToneMap(st.cfg.tone_shape, seed, RateAt(st, o, now).first);
  }
  return ShapeToneMap(st.cfg.tone_shape, seed);
}

// Linear search that returns the first match, so with duplicate MACs only the first station is
// ever addressed.
Station* Simulator::Find(const Mac& mac) {
  for (Station& s : stations_)
    if (s.cfg.mac == mac) return &s;
  return nullptr;
}

// Every event is counted globally; with a station, it is counted in that station's counters too.
void Simulator::Count(const std::string& name, Station* st) {
  ++counters_[name];
  if (st != nullptr) ++st->counters[name];
}

// Specs are tried in list order, and at most one fires per call. A rate spec draws from rng_ each
// time it is eligible, even when it does not fire. A count spec stays in the list at 0 once used
// up.
bool Simulator::Fire(FaultKind k, const Station& st, uint16_t mmtype, bool discovery, FaultSpec** which,
                     int block) {
  for (FaultSpec& f : faults_) {
    if (f.kind != k) continue;
    // A fault narrowed to a block fires on firmware-transfer requests of that block only.
    if (f.block >= 0 && f.block != block) continue;
    if (!f.any_station && f.station != st.cfg.mac) continue;
    // Faults without a type leave discovery alone: it runs before every test.
    if (f.mmtype < 0 ? discovery : f.mmtype != mmtype) continue;
    bool fire;
    if (f.by_rate) {
      fire = std::uniform_real_distribution<double>(0, 1)(rng_) < f.rate;
    } else {
      fire = f.count > 0;
      if (fire) --f.count;
    }
    if (!fire) continue;
    ++f.injected;
    ++counters_[std::string("fault_") + FaultName(k)];
    // Points into faults_ and stays valid only until the next "fault" or "clear_faults" command
    // changes that vector.
    if (which != nullptr) *which = &f;
    return true;
  }
  return false;
}

// Fault order matters here. Drop ends everything, and late holds the frame untouched. A delay
// applies to both copies of a duplicate, but not to a late-duplicate's held copy. Dropped and held
// frames do not reach frames_tx.
void Simulator::Deliver(Station* st, uint16_t mmtype, bool discovery, Bytes frame, uint64_t now,
                        std::vector<OutFrame>& out) {
  if (st != nullptr) {
    if (Fire(FaultKind::kDrop, *st, mmtype, discovery)) return;
    if (Fire(FaultKind::kLate, *st, mmtype, discovery)) {
      st->late.push_back(std::move(frame));
      return;
    }
    FaultSpec* f = nullptr;
    uint64_t due = now;
    if (Fire(FaultKind::kDelay, *st, mmtype, discovery, &f)) due += f->delay_ms;
    if (Fire(FaultKind::kLateDuplicate, *st, mmtype, discovery)) st->late.push_back(frame);
    if (Fire(FaultKind::kDuplicate, *st, mmtype, discovery)) out.push_back({due, frame});
    out.push_back({due, std::move(frame)});
  } else {
    // Frames with no station behind them go out at once, without fault checks.
    out.push_back({now, std::move(frame)});
  }
  Count("frames_tx");
}

void Simulator::OnFrame(const uint8_t* p, size_t n, uint64_t now, std::vector<OutFrame>& out) {
  RxFrame f;
  if (!ParseFrame(p, n, f)) {
    Count("rx_too_short");
    return;
  }
  // Frames of any other ethertype are ignored without being counted.
  if (f.ethertype != kEtherVendor && f.ethertype != kEtherHpav) return;
  // The first accepted frame starts simulated time, which rate steps and drift are measured from.
  Elapsed(now);
  Count("frames_rx");
  if (f.ethertype == kEtherVendor && f.mmtype == kDiscoveryReq) {
    OnDiscovery(f, now, out);
    return;
  }
  // Apart from discovery, a request must be addressed to a station's own MAC; broadcast reaches no
  // one.
  Station* st = Find(f.dst);
  if (st == nullptr) {
    Count("rx_not_for_a_station");
    return;
  }
  // A silent station drops the request. Held late answers stay held until a request arrives after
  // the silence.
  if (now < st->silent_until) {
    Count("rx_while_silent", st);
    return;
  }
  // A held answer leaves once the next request has arrived, ahead of that
  // request's own answer.
  for (Bytes& b : st->late) out.push_back({now, std::move(b)});
  st->late.clear();
  // The last requester becomes the destination and MMV for indications.
  st->host = f.src;
  st->host_known = true;
  st->host_mmv = f.mmv;
  if (f.ethertype == kEtherHpav)
    OnStandard(*st, f, now, out);
  else
    OnVendor(*st, f, now, out);
}

// Only a broadcast, unfragmented request with the exact OUI, marker byte and signature is
// answered.
void Simulator::OnDiscovery(const RxFrame& f, uint64_t now, std::vector<OutFrame>& out) {
  // rest: OUI(3) 0x01 signature(16)
  if (f.dst != kBroadcast || f.fmi != 0 || f.fmsn != 0 || f.rest.size() < 20 ||
      memcmp(f.rest.data(), kOui, 3) != 0 || f.rest[3] != 0x01 ||
      memcmp(f.rest.data() + 4, kDiscoverySignature, 16) != 0) {
    Count("discovery_malformed");
    return;
  }
  Count("discovery_requests");
  for (Station& st : stations_) {
    // A kIgnore fault reaches discovery only when it names the discovery type, because discovery
    // is passed as true.
    if (now < st.silent_until) continue;
    if (Fire(FaultKind::kIgnore, st, kDiscoveryReq, true)) continue;
    // Only the first discoverer is recorded here; later requests to the station overwrite it in
    // OnFrame.
    if (!st.host_known) {
      st.host = f.src;
      st.host_known = true;
    }
    //   22: 0x01 | 23: kind | 24: text length n | 25..: text
    Bytes body(3 + st.cfg.text.size());
    body[0] = 0x01;
    body[1] = st.cfg.kind;
    body[2] = static_cast<uint8_t>(st.cfg.text.size());
    std::copy(st.cfg.text.begin(), st.cfg.text.end(), body.begin() + 3);
    Count("discovery_replies", &st);
    // Each station answers with its own MMV, unfragmented and with OUI. Deliver can still apply
    // drop, late, delay and duplicate faults.
    Deliver(&st, kDiscoveryReq, true,
            BuildFrame(f.src, st.cfg.mac, kEtherVendor, st.cfg.mmv, kDiscoveryCnf, 0, 0, true, body), now, out);
  }
}

void Simulator::OnStandard(Station& st, const RxFrame& f, uint64_t now, std::vector<OutFrame>& out) {
  if (Fire(FaultKind::kIgnore, st, f.mmtype, false)) return;
  Bytes body;
  if (f.mmtype == kCcDiscoverListReq) {
    // Stations: MAC(6) TEI SameNetwork SNID CCoCapability SignalLevel AvgBLE
    // Networks: NID(7) SNID HybridMode NumBeaconSlots CCoStatus BeaconOffset(2)
    uint8_t n = 0;
    Bytes list;
    for (const Station& o : stations_) {
      if (&o == &st) continue;
      ++n;
      list.insert(list.end(), o.cfg.mac.begin(), o.cfg.mac.end());
      // Two stations share a network when their parameter 73 bytes are equal.
      bool same = o.params.at(73).data == st.params.at(73).data;
      // Signal level 1 (strongest) to 15 and average bit loading follow the
      // PHY rate towards that station.
      const unsigned rate = RateOf(st, o, now).first;
      // For example, a rate of 120 gives level 2, a rate of 30 gives level 7, and a rate of 10
      // gives level 10.
      const uint8_t level = static_cast<uint8_t>(rate >= 150 ? 1 : rate >= 100 ? 2 : rate >= 50 ? 4 : rate >= 20 ? 7 : 10);
      const uint8_t ble = static_cast<uint8_t>(std::min(255u, rate));
      // CCo capability is always 1.
      Bytes e{o.cfg.tei, static_cast<uint8_t>(same ? 1 : 0), static_cast<uint8_t>(o.cfg.snid & 0x0F), 0x01, level,
              ble};
      list.insert(list.end(), e.begin(), e.end());
    }
    body.push_back(n);
    body.insert(body.end(), list.begin(), list.end());
    // The station's own network first, then the others it hears.
    body.push_back(static_cast<uint8_t>(1 + st.cfg.heard.size()));
    const Bytes& nid = st.params.at(73).data;
    body.insert(body.end(), nid.begin(), nid.end());
    // The own network is reported with its SNID, hybrid mode 0, one beacon slot, status 0 and
    // offset 0.
    Bytes e{static_cast<uint8_t>(st.cfg.snid & 0x0F), 0x00, 0x01, 0x00, 0x00, 0x00};
    body.insert(body.end(), e.begin(), e.end());
    for (const StationConfig::HeardNetwork& h : st.cfg.heard) {
      body.insert(body.end(), h.nid.begin(), h.nid.end());
      // SNID, hybrid mode 0, one beacon slot, coordinating status 0, offset 0.
      Bytes w{static_cast<uint8_t>(h.snid & 0x0F), 0x00, 0x01, 0x00, 0x00, 0x00};
      body.insert(body.end(), w.begin(), w.end());
    }
  } else if (f.mmtype == kCmNwStatsReq) {
    // Stations of this station's network: DA(6) AvgPhyDR_TX AvgPhyDR_RX
    uint8_t n = 0;
    Bytes list;
    for (const Station& o : stations_) {
      // Only peers with the same parameter 73 are listed.
      if (&o == &st || o.params.at(73).data != st.params.at(73).data) continue;
      ++n;
      list.insert(list.end(), o.cfg.mac.begin(), o.cfg.mac.end());
      // One byte each: faster links read 255.
      const std::pair<unsigned, unsigned> rate = RateOf(st, o, now);
      // A link of 300 Mbit/s reads as 255 here, while the vendor statistics below carry the full
      // 16-bit value.
      list.push_back(static_cast<uint8_t>(std::min(255u, rate.first)));
      list.push_back(static_cast<uint8_t>(std::min(255u, rate.second)));
    }
    body.push_back(n);
    body.insert(body.end(), list.begin(), list.end());
  } else {
    Count("standard_unsupported", &st);
    return;
  }
  Count("standard_requests", &st);
  // The confirmation type is the request type + 1, with the request's own MMV.
  Deliver(&st, f.mmtype, false,
          BuildFrame(f.src, st.cfg.mac, kEtherHpav, f.mmv, static_cast<uint16_t>(f.mmtype + 1), 0, 0, false, body),
          now, out);
}

void Simulator::OnVendor(Station& st, const RxFrame& f, uint64_t now, std::vector<OutFrame>& out) {
  // Fragmented requests are not reassembled; they are counted and dropped.
  if (f.fmi != 0 || f.fmsn != 0) {
    Count("rx_fragmented_request", &st);
    return;
  }
  if (f.rest.size() < 3 || memcmp(f.rest.data(), kOui, 3) != 0) {
    Count("rx_bad_oui", &st);
    return;
  }
  // Everything after the 3-byte OUI.
  Bytes payload(f.rest.begin() + 3, f.rest.end());
  Request r;
  r.st = &st;
  r.from = f.src;
  r.ethertype = f.ethertype;
  r.mmv = f.mmv;
  r.mmtype = f.mmtype;
  // MMV 1 payloads are opened with the station's cipher. An acknowledgement is recorded even when
  // its framing fails, marked as not ok.
  if (f.mmv == 1) {
    Unframed u = OpenMmv1(st.cipher, payload);
    if (f.mmtype == kIndAck) {
      OnAck(st, f, u.msg_id, u.result == UnframeResult::kOk);
      return;
    }
    switch (u.result) {
      case UnframeResult::kOk: break;
      case UnframeResult::kTooShort: Count("rx_cipher_too_short", &st); return;
      case UnframeResult::kBadLength: Count("rx_bad_length", &st); return;
      case UnframeResult::kBadPadding: Count("rx_bad_padding", &st); return;
      case UnframeResult::kBadCrc: Count("rx_bad_crc", &st); return;
    }
    r.msg_id = u.msg_id;
    r.body = std::move(u.body);
    // An MMV 1 body has an exact length, so handlers demand the exact size. MMV 2 bodies are only
    // checked for a minimum, which tolerates trailing bytes.
    r.exact = true;
  } else {
    if (payload.empty()) {
      Count("rx_no_msg_id", &st);
      return;
    }
    // MMV 2: the first byte is the message id, and the rest is the body.
    r.msg_id = payload[0];
    r.body.assign(payload.begin() + 1, payload.end());
    if (f.mmtype == kIndAck) {
      OnAck(st, f, r.msg_id, true);
      return;
    }
  }
  // Ignore is checked after decoding, so a request that fails to decode never consumes an ignore
  // fault. The block number lets an ignore fault narrowed to one upgrade block hit just that
  // block.
  if (Fire(FaultKind::kIgnore, st, f.mmtype, false, nullptr, UpgradeBlockOf(f.mmtype, r.body))) return;
  Count("requests", &st);
  Answer a = Handle(r, now);
  // A canned "ignore" answer ends here, before any answer fault is consulted.
  if (!a.present) return;
  if (Fire(FaultKind::kError, st, f.mmtype, false)) {
    a.mmtype = kErrorCnf;
    a.body = ErrorCnfBody(kErrInjected, f.mmtype);
  }
  uint8_t id = r.msg_id;
  // Adds 0x80 modulo 256: id 0x05 goes out as 0x85, and id 0x90 as 0x10.
  if (Fire(FaultKind::kWrongId, st, f.mmtype, false)) id = static_cast<uint8_t>(id + 0x80);
  Bytes framed;
  uint8_t mmv = f.mmv;
  // Answer in clear: MMV 2 plain framing, and the frame's MMV field says 2 as well.
  if (f.mmv == 1 && Fire(FaultKind::kClear, st, f.mmtype, false)) {
    mmv = 2;
    framed = FramePlain(id, a.body);
  } else if (f.mmv == 1) {
    // A bad CRC can only hit a sealed MMV 1 answer.
    bool bad = Fire(FaultKind::kBadCrc, st, f.mmtype, false);
    framed = SealMmv1(st.cipher, id, a.body, pad_rng_, bad);
  } else {
    framed = FramePlain(id, a.body);
  }
  // A standard message carries neither OUI nor message id.
  if (Fire(FaultKind::kHpav, st, f.mmtype, false)) {
    Deliver(&st, f.mmtype, false, BuildFrame(f.src, st.cfg.mac, kEtherHpav, mmv, a.mmtype, 0, 0, false, a.body),
            now, out);
  } else {
    Deliver(&st, f.mmtype, false, BuildFrame(f.src, st.cfg.mac, kEtherVendor, mmv, a.mmtype, 0, 0, true, framed),
            now, out);
  }
  // Silence starts only after a real restart confirmation has been sent. A canned or injected
  // error leaves the station running. Restarting also closes any open transfer and discards held
  // answers.
  if (f.mmtype == kStaRestartReq && a.mmtype == kStaRestartReq + 1) {
    uint32_t ms = st.cfg.restart_silence_ms >= 0 ? static_cast<uint32_t>(st.cfg.restart_silence_ms)
                                                 : restart_silence_ms_;
    st.silent_until = now + ms;
    st.transfer_open = false;
    st.late.clear();
    Count("restarts", &st);
  }
}

// An ack is matched to the most recent indication with the same id, and it is matched only when
// its framing was sound.
void Simulator::OnAck(Station& st, const RxFrame& f, uint8_t msg_id, bool framing_ok) {
  AckRecord a;
  a.msg_id = msg_id;
  a.mmv = f.mmv;
  a.framing_ok = framing_ok;
  if (framing_ok) {
    for (auto it = st.indications.rbegin(); it != st.indications.rend(); ++it) {
      if (it->msg_id == msg_id) {
        ++it->acks;
        a.matched = true;
        break;
      }
    }
  }
  Count(a.matched ? "acks_matched" : "acks_unmatched", &st);
  st.acks.push_back(a);
}

// A canned answer for the request type overrides the built-in handler, and any length check that
// handler would make.
Simulator::Answer Simulator::Handle(Request& r, uint64_t now) {
  Answer a;
  a.present = true;
  a.mmtype = static_cast<uint16_t>(r.mmtype + 1);
  auto canned = r.st->cfg.answers.find(r.mmtype);
  if (canned != r.st->cfg.answers.end()) {
    switch (canned->second.mode) {
      case AnswerMode::kIgnore: a.present = false; return a;
      case AnswerMode::kPayload: a.body = canned->second.payload; return a;
      case AnswerMode::kError: a.mmtype = kErrorCnf; a.body = ErrorCnfBody(kErrUnsupported, r.mmtype); return a;
    }
  }
  switch (r.mmtype) {
    case kGetParamReq: return GetParam(r);
    case kSetParamReq: return SetParam(r);
    case kNwInfoReq: return NwInfo(r);
    case kUpgradeReq: return Upgrade(r);
    case kSetKeyReq: return SetKey(r);
    // The restart itself, the silence, happens in OnVendor after this answer is delivered.
    case kStaRestartReq: a.body = {0}; return a;
    case kFactoryResetReq: return FactoryReset(r);
    case kApNwStatsReq: return ApNwStats(r, now);
    case kLinkStatsReq: return LinkStats(r, now);
    case kTr069StatsReq: return Tr069Stats(r, now);
    case kTr069ToneInfoReq: return Tr069ToneInfo(r, now);
    default:
      Count("unsupported_requests", r.st);
      a.mmtype = kErrorCnf;
      a.body = ErrorCnfBody(kErrUnsupported, r.mmtype);
      return a;
  }
}

// The error confirmation for a request whose payload does not fit its type.
Simulator::Answer Simulator::Malformed(Request& r) {
  Count("malformed_requests", r.st);
  Answer a;
  a.present = true;
  a.mmtype = kErrorCnf;
  a.body = ErrorCnfBody(kErrMalformed, r.mmtype);
  return a;
}

// Request: ParamId LE16. Confirmation: ValueSize, NumValues LE16, values LE.
Simulator::Answer Simulator::GetParam(Request& r) {
  Answer a;
  a.present = true;
  a.mmtype = static_cast<uint16_t>(r.mmtype + 1);
  // The body must be at least ParamId; for MMV 1 it must be exactly that.
  if (r.body.size() < 2 || (r.exact && r.body.size() != 2)) {
    return Malformed(r);
  }
  uint16_t id = static_cast<uint16_t>(r.body[0] | r.body[1] << 8);
  auto it = r.st->params.find(id);
  if (it == r.st->params.end()) {
    Count("unknown_params", r.st);
    a.mmtype = kErrorCnf;
    a.body = ErrorCnfBody(kErrUnknownParam, r.mmtype);
    return a;
  }
  const Param& p = it->second;
  // A configured short answer: only the first values, counted as such.
  size_t count = p.count();
  // A configured cut only shortens; a cut larger than the stored count changes nothing.
  auto cut = r.st->cfg.short_params.find(id);
  if (cut != r.st->cfg.short_params.end()) count = std::min(count, cut->second);
  // With this fault the count stays and no values follow. A one-value, 4-byte parameter answers 00
  // 01 00.
  const bool width0 = Fire(FaultKind::kWidth0, *r.st, r.mmtype, false);
  a.body.push_back(width0 ? 0 : p.width);
  PutLe(a.body, static_cast<uint32_t>(count), 2);
  if (!width0)
    a.body.insert(a.body.end(), p.data.begin(), p.data.begin() + static_cast<long>(count * p.width));
  Count("get_param", r.st);
  return a;
}

// Request: ParamId LE16, ValueSize, NumValues LE16, values. Confirmation:
// one result code. ValueSize 3 travels as 4 bytes per value.
Simulator::Answer Simulator::SetParam(Request& r) {
  Answer a;
  a.present = true;
  a.mmtype = static_cast<uint16_t>(r.mmtype + 1);
  // The result stays 1 for every failure below. SET_PARAM never answers with an error
  // confirmation.
  a.body = {1};
  if (r.body.size() < 5) {
    Count("malformed_requests", r.st);
    return a;
  }
  uint16_t id = static_cast<uint16_t>(r.body[0] | r.body[1] << 8);
  uint8_t width = r.body[2];
  size_t n = r.body[3] | r.body[4] << 8;
  // A 3-byte value occupies 4 bytes on the wire: two width 3 values need 5 + 2 × 4 = 13 bytes.
  size_t wire = width == 3 ? 4 : width;
  size_t need = 5 + n * wire;
  if (width < 1 || width > 4 || n == 0 || r.body.size() < need || (r.exact && r.body.size() != need)) {
    Count("malformed_requests", r.st);
    return a;
  }
  // The refusal list is checked before the parameter's existence, so even unknown ids get
  // refuse_code.
  if (r.st->cfg.refuse_set.count(id) != 0) {
    Count("set_param_refused", r.st);
    a.body = {r.st->cfg.refuse_code};
    return a;
  }
  auto it = r.st->params.find(id);
  // A set can only replace values of the same width and count; it never resizes a parameter.
  if (it == r.st->params.end() || it->second.width != width || it->second.count() != n) {
    Count("set_param_wrong_shape", r.st);
    return a;
  }
  Bytes data;
  // Reads wire bytes per value and keeps width of them, so the fourth byte of a width 3 value is
  // dropped.
  for (size_t i = 0; i < n; ++i) PutLe(data, ReadLe(&r.body[5 + i * wire], wire), width);
  it->second.data = data;
  Count("set_param", r.st);
  a.body = {0};
  return a;
}

// Request: two bytes, the second the kind of information. Confirmation:
// NumNWs, then per network NID(7) SNID TEI Role CCoMAC(6) Access NumCordNWs Byte18.
Simulator::Answer Simulator::NwInfo(Request& r) {
  Answer a;
  a.present = true;
  a.mmtype = static_cast<uint16_t>(r.mmtype + 1);
  if (r.body.size() < 2 || (r.exact && r.body.size() != 2)) {
    return Malformed(r);
  }
  const Station& st = *r.st;
  // Kind 2 gets a short answer: 1, TEI, SNID, role, 0.
  if (r.body[1] == 2) {
    a.body = {1, st.cfg.tei, st.cfg.snid, static_cast<uint8_t>(st.cfg.cco == st.cfg.mac ? 2 : 0), 0};
    return a;
  }
  // Otherwise exactly one network: this station's own.
  a.body.push_back(1);
  const Bytes& nid = st.params.at(73).data;
  a.body.insert(a.body.end(), nid.begin(), nid.end());
  a.body.push_back(st.cfg.snid);
  a.body.push_back(st.cfg.tei);
  a.body.push_back(st.cfg.cco == st.cfg.mac ? 2 : 0);  // role: 2 = CCo, 0 = station
  a.body.insert(a.body.end(), st.cfg.cco.begin(), st.cfg.cco.end());
  // Access, NumCordNWs and Byte18 are all zero.
  a.body.push_back(0);
  a.body.push_back(0);
  a.body.push_back(0);
  Count("nw_info", r.st);
  return a;
}

// Request (big-endian): Reserved, Length(2), OpCode(2), [Block(2) when 4], Length bytes.
// Confirmation (big-endian): Reserved, text length n(2), OpCode(2), Block(2), text.
Simulator::Answer Simulator::Upgrade(Request& r) {
  Station& st = *r.st;
  Answer a;
  a.present = true;
  a.mmtype = static_cast<uint16_t>(r.mmtype + 1);
  // Body: a zero byte, text length (BE16), operation (BE16), block (BE16), then the text.
  auto reply = [&a](uint16_t op, uint16_t block, const std::string& text) {
    a.body = {0};
    PutBe16(a.body, static_cast<uint16_t>(text.size()));
    PutBe16(a.body, op);
    PutBe16(a.body, block);
    a.body.insert(a.body.end(), text.begin(), text.end());
  };
  // The block number an accepted block is confirmed with.
  auto confirmed = [&](uint16_t block) {
    return Fire(FaultKind::kWrongBlock, st, r.mmtype, false, nullptr, block) ? static_cast<uint16_t>(block + 7)
                                                                              : block;
  };
  // A refusal closes the transfer and is still a normal confirmation with operation 5, not an
  // error confirmation.
  auto refuse = [&](uint16_t block, const std::string& text) {
    Count("upgrade_refused", &st);
    st.transfer_open = false;
    reply(kOpRefused, block, text);
    return a;
  };
  if (r.body.size() < 5) return refuse(0, "malformed request");
  size_t len = Be16(r.body, 1);
  uint16_t op = Be16(r.body, 3);
  if (op == kOpStart) {
    // The section key is Length bytes after the 5-byte header, with nothing after it for MMV 1.
    if (r.body.size() < 5 + len || (r.exact && r.body.size() != 5 + len)) return refuse(0, "malformed request");
    std::string key(r.body.begin() + 5, r.body.begin() + 5 + static_cast<long>(len));
    FaultSpec* f = nullptr;
    if (Fire(FaultKind::kRefuseUpgrade, st, r.mmtype, false, &f, 0)) return refuse(0, f->text);
    bool known = false;
    for (const char* k : kSectionKeys) known = known || key == k;
    if (!known) return refuse(0, "unknown section");
    // Starting a key again discards whatever that section held before.
    Section& s = st.sections[key];
    s = Section();
    s.key = key;
    st.transfer_open = true;
    st.transfer_key = key;
    // With last_block at 0, the first data block must be 1.
    st.last_block = 0;
    st.last_transfer_complete = false;
    Count("upgrade_starts", &st);
    reply(kOpAccepted, 0, "");
    return a;
  }
  if (op != kOpBlock) return refuse(0, "unknown operation");
  if (r.body.size() < 7) return refuse(0, "malformed request");
  uint16_t block = Be16(r.body, 5);
  if (len > kBlockSize || r.body.size() < 7 + len || (r.exact && r.body.size() != 7 + len))
    return refuse(block, "malformed block");
  // The confirmation of the block accepted last was lost: confirm it again.
  if (block == st.last_block && !st.transfer_key.empty() && (st.transfer_open || st.last_transfer_complete) &&
      st.sections[st.transfer_key].blocks > 0) {
    ++st.sections[st.transfer_key].retransmits;
    Count("upgrade_retransmits", &st);
    reply(kOpAccepted, confirmed(block), "");
    return a;
  }
  if (!st.transfer_open) return refuse(block, "no transfer started");
  FaultSpec* f = nullptr;
  if (Fire(FaultKind::kRefuseUpgrade, st, r.mmtype, false, &f, block)) return refuse(block, f->text);
  // Blocks must arrive strictly in order; a gap or repeat of an older block is refused and closes
  // the transfer.
  if (block != static_cast<uint16_t>(st.last_block + 1)) return refuse(block, "unexpected block");
  Section& s = st.sections[st.transfer_key];
  s.data.insert(s.data.end(), r.body.begin() + 7, r.body.begin() + 7 + static_cast<long>(len));
  ++s.blocks;
  st.last_block = block;
  Count("upgrade_blocks", &st);
  // A short block completes the section before its confirmation is built.
  if (len < kBlockSize) {
    st.transfer_open = false;
    st.last_transfer_complete = true;
    SectionDone(st, s);
  }
  reply(kOpAccepted, confirmed(block), "");
  return a;
}

// Request: NMK(16), variant, then NID(7) for variant 1 or one byte for
// variant 0. Confirmation: one result code, 0 = key taken. The new key (and
// NID) become parameters 74 (and 73).
Simulator::Answer Simulator::SetKey(Request& r) {
  Answer a;
  a.present = true;
  a.mmtype = static_cast<uint16_t>(r.mmtype + 1);
  constexpr size_t kNmk = 16, kNid = 7;
  // A body too short to hold the variant gets 0xFF, which the range check below turns into a
  // malformed answer.
  const uint8_t variant = r.body.size() > kNmk ? r.body[kNmk] : 0xFF;
  // Variant 1 needs 16 + 1 + 7 = 24 bytes; variant 0 needs 16 + 1 + 1 = 18.
  const size_t need = kNmk + 1 + (variant == 1 ? kNid : 1);
  if (variant > 1 || r.body.size() < need || (r.exact && r.body.size() != need)) {
    return Malformed(r);
  }
  KeyRecord k;
  k.variant = variant;
  k.nmk.assign(r.body.begin(), r.body.begin() + kNmk);
  // The key replaces parameter 74's data directly, with no width or count check.
  r.st->params[74].data = k.nmk;
  if (variant == 1) {
    k.nid.assign(r.body.begin() + kNmk + 1, r.body.begin() + static_cast<long>(need));
    r.st->params[73].data = k.nid;
  } else {
    k.byte = r.body[kNmk + 1];
  }
  // Every accepted key is recorded in order for the state dump.
  r.st->keys.push_back(std::move(k));
  Count("set_key", r.st);
  a.body = {0};
  return a;
}

// Request: one byte, NID(7). Confirmation: count, then per station of the
// network MAC(6) AvgPhyDR_TX(2) AvgPhyDR_RX(2), Mbit/s, little-endian.
Simulator::Answer Simulator::ApNwStats(Request& r, uint64_t now) {
  Answer a;
  a.present = true;
  a.mmtype = static_cast<uint16_t>(r.mmtype + 1);
  if (r.body.size() < 8 || (r.exact && r.body.size() != 8)) return Malformed(r);
  const Station& st = *r.st;
  a.body.push_back(0);
  for (const Station& o : stations_) {
    if (&o == &st || o.params.at(73).data != st.params.at(73).data) continue;
    // The first byte is the count, raised per listed peer.
    ++a.body[0];
    a.body.insert(a.body.end(), o.cfg.mac.begin(), o.cfg.mac.end());
    const std::pair<unsigned, unsigned> rate = RateOf(st, o, now);
    // Full 16-bit rates, little-endian.
    PutLe(a.body, rate.first, 2);
    PutLe(a.body, rate.second, 2);
  }
  Count("ap_nw_stats", r.st);
  return a;
}

// Request: ReqType, ReqID, NID(7), LID, TLFlag (1 receive, 0 transmit),
// Mgmt_Flag, DA/SA(6): 18 bytes. Confirmation: LinkStatsBody for the
// station's rate towards (transmit) or from (receive) that address.
Simulator::Answer Simulator::LinkStats(Request& r, uint64_t now) {
  Answer a;
  a.present = true;
  a.mmtype = static_cast<uint16_t>(r.mmtype + 1);
  // TLFlag sits at offset 10 and must be 0 or 1.
  if (r.body.size() < 18 || (r.exact && r.body.size() != 18) || r.body[10] > 1) return Malformed(r);
  const bool receive = r.body[10] == 1;
  Mac peer{};
  // The peer address is the last 6 bytes, offsets 12 to 17.
  std::copy(r.body.begin() + 12, r.body.begin() + 18, peer.begin());
  const Station* o = Find(peer);
  unsigned rate = 0;  // no link to an address that is not a station: nothing carried
  if (o != nullptr && o != r.st) {
    const std::pair<unsigned, unsigned> rr = RateOf(*r.st, *o, now);
    rate = receive ? rr.second : rr.first;
  }
  // Elapsed time since the first frame goes into the statistics body.
  a.body = LinkStatsBody(receive, rate, Elapsed(now));
  Count("link_stats", r.st);
  return a;
}

// Request: empty. Confirmation: Tr069StatsBody over all the station's links.
Simulator::Answer Simulator::Tr069Stats(Request& r, uint64_t now) {
  Answer a;
  a.present = true;
  a.mmtype = static_cast<uint16_t>(r.mmtype + 1);
  if (r.exact && !r.body.empty()) return Malformed(r);
  unsigned tx = 0, rx = 0;
  // The totals add up the rates towards every other station sharing the NID.
  for (const Station& o : stations_) {
    if (&o == r.st || o.params.at(73).data != r.st->params.at(73).data) continue;
    const std::pair<unsigned, unsigned> rr = RateOf(*r.st, o, now);
    tx += rr.first;
    rx += rr.second;
  }
  a.body = Tr069StatsBody(tx, rx, Elapsed(now));
  Count("tr069_stats", r.st);
  return a;
}

// Request: a MAC address (6). Confirmation: carriers in use (LE16), then one
// value per carrier (1155) of the map towards that address.
Simulator::Answer Simulator::Tr069ToneInfo(Request& r, uint64_t now) {
  Answer a;
  a.present = true;
  a.mmtype = static_cast<uint16_t>(r.mmtype + 1);
  if (r.body.size() < 6 || (r.exact && r.body.size() != 6)) return Malformed(r);
  Mac peer{};
  std::copy(r.body.begin(), r.body.begin() + 6, peer.begin());
  // Due steps are taken first, so the rate a fitted map is built for is also the one rates_ holds.
  ApplyDueSteps(now);
  const Bytes tones = ToneMapOf(*r.st, peer, now);
  // The carrier count (LE16) comes first, then the map itself.
  PutLe(a.body, UsedCarriers(tones), 2);
  a.body.insert(a.body.end(), tones.begin(), tones.end());
  Count("tone_info", r.st);
  return a;
}

// The settings a new parameter file brings: the factory ones.
void Simulator::RestoreFactorySettings(Station& st) {
  // Key, NID and LED go back to factory values. The firmware text is kept, and only the name is
  // reset.
  st.params[74].data = st.cfg.factory_nmk;
  st.params[73].data = st.cfg.factory_nid;
  st.params[122].data = Le32(st.cfg.factory_led);
  st.params[75].data = IdentityBlock(st.FirmwareText(), st.cfg.factory_name);
}

// Request: one byte, whatever its value. Confirmation: one byte, 0.
Simulator::Answer Simulator::FactoryReset(Request& r) {
  // At least one byte; exactly one for MMV 1.
  if (r.body.empty() || (r.exact && r.body.size() != 1)) return Malformed(r);
  RestoreFactorySettings(*r.st);
  Count("factory_resets", r.st);
  Answer a;
  a.present = true;
  a.mmtype = static_cast<uint16_t>(r.mmtype + 1);
  a.body = {0};
  return a;
}

void Simulator::SectionDone(Station& st, Section& s) {
  s.complete = true;
  Count("sections_completed", &st);
  // A completed parameter file resets the station as a factory reset does.
  if (s.key == "paramconfig00") {
    // A new parameter file brings the factory settings back.
    RestoreFactorySettings(st);
  } else if (s.key == "binimage" && !st.cfg.upgraded_firmware.empty()) {
    // A completed binimage changes the reported firmware only when upgraded_firmware is set; the
    // current name is kept.
    st.params[75].data = IdentityBlock(st.cfg.upgraded_firmware, st.DeviceName());
  }
  if (!sections_dir_.empty()) {
    // One file per station and section, named MAC-without-colons, then "-", then the key, then
    // ".bin". It is overwritten on each completion.
    std::string path = sections_dir_ + "/" + MacFile(st.cfg.mac) + "-" + s.key + ".bin";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(s.data.data()), static_cast<std::streamsize>(s.data.size()));
    // A failed write is only counted; the transfer still succeeds.
    if (!out) Count("section_write_errors", &st);
  }
}

bool Simulator::SendIndication(const std::string& line, uint64_t now, std::vector<OutFrame>& out,
                               std::string& msg) {
  // Syntax: "ind TYPE MAC [to=MAC] [mmv=N] [cells=N] [last=N] [seed=N] [HEX]".
  std::istringstream in(line);
  std::string word, type, mac_text;
  in >> word >> type >> mac_text;
  Mac mac{};
  if (!ParseMac(mac_text, mac)) return msg = "ind: bad station MAC", false;
  Station* st = Find(mac);
  if (st == nullptr) return msg = "ind: no such station", false;
  // Indications default to the last host and its MMV, or to broadcast with the station's own MMV.
  Mac to = st->host_known ? st->host : kBroadcast;
  uint8_t mmv = st->host_known ? st->host_mmv : st->cfg.mmv;
  Bytes payload;
  bool payload_set = false;
  size_t cells = 2, last = 480;
  uint32_t seed = st->next_ind_id;
  while (in >> word) {
    size_t eq = word.find('=');
    // A word without '=' leaves k empty and v as the whole word, since npos + 1 wraps to 0. Such a
    // word is tried as a hex payload.
    std::string k = eq == std::string::npos ? "" : word.substr(0, eq), v = word.substr(eq + 1);
    // Base 0 accepts decimal, 0x hex and leading-zero octal.
    unsigned long n = strtoul(v.c_str(), nullptr, 0);
    if (k == "to") {
      if (!ParseMac(v, to)) return msg = "ind: bad to= MAC", false;
    } else if (k == "mmv") {
      mmv = static_cast<uint8_t>(n);
    } else if (k == "cells") {
      cells = n;
    } else if (k == "last") {
      last = n;
    } else if (k == "seed") {
      seed = static_cast<uint32_t>(n);
    } else if (k.empty() && ParseHex(word, payload)) {
      payload_set = true;
    } else {
      return msg = "ind: bad argument " + word, false;
    }
  }
  IndicationRecord rec;
  rec.msg_id = st->next_ind_id++;
  rec.mmv = mmv;
  if (type == "authorize") {
    if (!payload_set) {
      // The default authorisation payload is the station's MAC followed by one zero byte.
      payload.assign(st->cfg.mac.begin(), st->cfg.mac.end());
      payload.push_back(0);
    }
    rec.type = "authorize";
    Bytes framed;
    if (mmv == 1) {
      // Only a bad_crc fault that names this type damages an indication.
      bool bad = false;
      // Damage needs a bad-CRC spec naming the authorisation type. Fire then still picks the first
      // eligible bad-CRC spec and applies its count or rate.
      for (const FaultSpec& f : faults_)
        if (f.kind == FaultKind::kBadCrc && f.mmtype == kAuthorizeInd) bad = true;
      bad = bad && Fire(FaultKind::kBadCrc, *st, kAuthorizeInd, false);
      framed = SealMmv1(st->cipher, rec.msg_id, payload, pad_rng_, bad);
      if (!bad) rec.delivered = payload;  // a damaged one reaches no subscriber
    } else {
      framed = FramePlain(rec.msg_id, payload);
      // For MMV 2, what is delivered is the plain framing minus its message id byte.
      rec.delivered.assign(framed.begin() + 1, framed.end());  // the zero padding goes up too
    }
    out.push_back({now, BuildFrame(to, st->cfg.mac, kEtherVendor, mmv, kAuthorizeInd, 0, 0, true, framed)});
    rec.frames = 1;
  } else if (type == "channel_monitor") {
    // At most 45 cells per channel monitor indication.
    if (cells > 45) return msg = "ind: too many cells", false;
    rec.type = "channel_monitor";
    ChannelMonitorBody b = BuildChannelMonitorBody(rec.msg_id, cells, last, seed);
    // Each fragmented message takes the next fragment sequence number.
    std::vector<Bytes> frames = FragmentVendorMessage(to, st->cfg.mac, mmv, kChannelMonitorInd, st->next_fmsn++, b.wire);
    if (frames.empty()) return msg = "ind: message too long", false;
    for (Bytes& fr : frames) out.push_back({now, std::move(fr)});
    rec.frames = static_cast<uint32_t>(frames.size());
    rec.delivered = std::move(b.delivered);
  } else {
    return msg = "ind: type must be authorize or channel_monitor", false;
  }
  // Indications bypass Deliver, so only a bad CRC can affect them, and each fragment counts as one
  // transmitted frame.
  counters_["frames_tx"] += rec.frames;
  Count("indications_sent", st);
  char buf[64];
  snprintf(buf, sizeof buf, "sent %s msg_id %u in %u frame(s)", rec.type.c_str(), rec.msg_id, rec.frames);
  msg = buf;
  st->indications.push_back(std::move(rec));
  return true;
}

bool Simulator::Command(const std::string& line, uint64_t now, std::vector<OutFrame>& out, std::string& msg) {
  std::istringstream in(line);
  std::string cmd;
  if (!(in >> cmd)) return msg = "empty command", false;
  if (cmd == "ind") return SendIndication(line, now, out, msg);
  if (cmd == "fault") {
    std::string rest;
    std::getline(in, rest);
    FaultSpec f;
    // Everything after "fault" goes to ParseFault.
    if (!ParseFault(rest, f, msg)) return false;
    // New specs go last, so earlier specs of the same kind fire first.
    faults_.push_back(f);
    msg = std::string("fault ") + FaultName(f.kind) + " armed";
    return true;
  }
  if (cmd == "clear_faults") {
    // Per-fault counters under fault_ names survive a clear.
    faults_.clear();
    msg = "faults cleared";
    return true;
  }
  if (cmd == "silence") {
    std::string mac_text;
    uint64_t ms = 0;
    Mac mac{};
    // Needs a MAC of a configured station and a duration in ms.
    if (!(in >> mac_text >> ms) || !ParseMac(mac_text, mac) || Find(mac) == nullptr)
      return msg = "silence: MAC MS", false;
    Find(mac)->silent_until = now + ms;
    msg = "silenced";
    return true;
  }
  if (cmd == "rate") {
    std::string a, b;
    unsigned tx = 0, rx = 0;
    Mac ma{}, mb{};
    // Both MACs must be distinct configured stations, and each rate must fit in 16 bits.
    if (!(in >> a >> b >> tx >> rx) || !ParseMac(a, ma) || !ParseMac(b, mb) || Find(ma) == nullptr ||
        Find(mb) == nullptr || ma == mb || tx > 65535 || rx > 65535)
      return msg = "rate: MAC1 MAC2 TX RX (two stations, Mbit/s)", false;
    // Starts the clock if no frame has yet, so steps and drift have a start.
    Elapsed(now);
    // Written in both directions. A pending configured step for the pair still overrides this once
    // it is due.
    rates_[{ma, mb}] = {static_cast<uint16_t>(tx), static_cast<uint16_t>(rx)};
    rates_[{mb, ma}] = {static_cast<uint16_t>(rx), static_cast<uint16_t>(tx)};
    Count("rate_steps");
    msg = "rate set";
    return true;
  }
  if (cmd == "drift") {
    double pct = -1;
    uint64_t period = 0;
    // The percent must be in 0..100, and the period in 1 ms..24 h.
    if (!(in >> pct >> period) || !(pct >= 0 && pct <= 100) || period == 0 || period > 86400000)
      return msg = "drift: PERCENT (0..100) PERIOD_MS", false;
    drift_percent_ = pct;
    drift_period_ms_ = static_cast<uint32_t>(period);
    msg = "drift set";
    return true;
  }
  if (cmd == "state") {
    std::string path;
    if (!(in >> path)) return msg = "state: PATH", false;
    return WriteState(path, now, msg);
  }
  msg = "unknown command '" + cmd + "'";
  return false;
}

std::string Simulator::StateJson(uint64_t now) const {
  std::ostringstream o;
  o << "{\"stations\":[";
  for (size_t i = 0; i < stations_.size(); ++i) {
    const Station& st = stations_[i];
    o << (i ? "," : "") << "{\"mac\":" << JsonString(MacText(st.cfg.mac)) << ",\"kind\":" << int(st.cfg.kind)
      << ",\"mmv\":" << int(st.cfg.mmv) << ",\"firmware\":" << JsonString(st.FirmwareText())
      << ",\"device_name\":" << JsonString(st.DeviceName())
      << ",\"silent\":" << (now < st.silent_until ? "true" : "false") << ",\"params\":{";
    bool first = true;
    for (const auto& kv : st.params) {
      o << (first ? "" : ",") << "\"" << kv.first << "\":{\"width\":" << int(kv.second.width)
        << ",\"count\":" << kv.second.count();
      // A plain value is printed only for single-value parameters; hex always follows.
      if (kv.second.count() == 1) o << ",\"value\":" << ReadLe(kv.second.data.data(), kv.second.width);
      o << ",\"hex\":\"" << HexText(kv.second.data) << "\"}";
      first = false;
    }
    o << "},\"sections\":[";
    first = true;
    for (const auto& kv : st.sections) {
      const Section& s = kv.second;
      o << (first ? "" : ",") << "{\"key\":" << JsonString(s.key) << ",\"size\":" << s.data.size()
        << ",\"sha256\":\"" << Sha256Hex(s.data) << "\",\"complete\":" << (s.complete ? "true" : "false")
        << ",\"blocks\":" << s.blocks << ",\"retransmits\":" << s.retransmits << "}";
      first = false;
    }
    o << "],\"indications\":[";
    for (size_t k = 0; k < st.indications.size(); ++k) {
      const IndicationRecord& r = st.indications[k];
      // The type is one of two fixed words, so it is written without escaping.
      o << (k ? "," : "") << "{\"type\":\"" << r.type << "\",\"msg_id\":" << int(r.msg_id)
        << ",\"mmv\":" << int(r.mmv) << ",\"frames\":" << r.frames << ",\"delivered_size\":" << r.delivered.size()
        << ",\"delivered_sha256\":\"" << Sha256Hex(r.delivered) << "\",\"acks\":" << r.acks << "}";
    }
    o << "],\"acks\":[";
    for (size_t k = 0; k < st.acks.size(); ++k) {
      const AckRecord& a = st.acks[k];
      o << (k ? "," : "") << "{\"msg_id\":" << int(a.msg_id) << ",\"mmv\":" << int(a.mmv)
        << ",\"framing_ok\":" << (a.framing_ok ? "true" : "false")
        << ",\"matched\":" << (a.matched ? "true" : "false") << "}";
    }
    o << "],\"set_keys\":[";
    for (size_t k = 0; k < st.keys.size(); ++k) {
      const KeyRecord& key = st.keys[k];
      o << (k ? "," : "") << "{\"variant\":" << int(key.variant) << ",\"nmk\":\"" << HexText(key.nmk) << "\"";
      if (key.variant == 1)
        o << ",\"nid\":\"" << HexText(key.nid) << "\"";
      else
        o << ",\"byte\":" << int(key.byte);
      o << "}";
    }
    // The rates the station reports now towards each station of its network.
    o << "],\"rates\":[";
    first = true;
    for (const Station& peer : stations_) {
      if (&peer == &st || peer.params.at(73).data != st.params.at(73).data) continue;
      // RateAt keeps this const: pending due steps are shown but not taken.
      const std::pair<unsigned, unsigned> r = RateAt(st, peer, now);
      o << (first ? "" : ",") << "{\"peer\":" << JsonString(MacText(peer.cfg.mac)) << ",\"tx\":" << r.first
        << ",\"rx\":" << r.second << "}";
      first = false;
    }
    o << "],\"counters\":";
    JsonCounters(o, st.counters);
    o << "}";
  }
  o << "],\"faults\":[";
  for (size_t i = 0; i < faults_.size(); ++i) {
    const FaultSpec& f = faults_[i];
    o << (i ? "," : "") << "{\"kind\":\"" << FaultName(f.kind) << "\",\"injected\":" << f.injected;
    // Rate-based specs have no remaining count.
    if (!f.by_rate) o << ",\"remaining\":" << f.count;
    o << "}";
  }
  o << "],\"counters\":";
  JsonCounters(o, counters_);
  o << "}\n";
  return o.str();
}

bool Simulator::WriteState(const std::string& path, uint64_t now, std::string& msg) const {
  // Written beside the target and renamed, so a reader never sees half a file.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << StateJson(now);
    if (!out) return msg = "cannot write " + tmp, false;
  }
  // The complete file appears in one step where rename replaces an existing target.
  if (rename(tmp.c_str(), path.c_str()) != 0) return msg = "cannot rename to " + path, false;
  msg = "state written to " + path;
  return true;
}

}  // namespace sim
