// SPDX-License-Identifier: BSD-3-Clause
#include "sim/sim_netdata.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

// Share of the PHY rate that the simulated traffic uses.
constexpr double kLoad = 0.02;
// 512-byte segments (one physical block each), four blocks per MPDU.
constexpr uint64_t kSegmentBytes = 512, kBlocksPerMpdu = 4;
// Beacon period at 50 Hz mains: two cycles.
constexpr uint64_t kBeaconPeriodMs = 40;

// Appends v as width bytes, lowest first, dropping higher bytes: v=0x1234 with width 2 gives 34
// 12, with width 1 only 34.
void PutLe(Bytes& b, uint64_t v, size_t width) {
  for (size_t i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Accepts a word only if strtod consumes all of it and the result is finite, so "1.5x", "inf" and
// "nan" fail.
bool ParseDouble(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = strtod(s.c_str(), &end);
  return *end == '\0' && std::isfinite(out);
}

// Scrambles all 64 bits so nearby seeds give unrelated values; the ripple walk depends only on
// this, so each map is reproducible from its seed.
uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  return x ^ (x >> 33);
}

}  // namespace

// Rounds down to the nearest allowed load: 9.99 gives 8, 5 gives 4, anything below 1 gives 0, and
// 10 or more gives 10.
uint8_t SnapBits(double bits) {
  static const uint8_t kAllowed[] = {10, 8, 6, 4, 3, 2, 1};
  for (uint8_t b : kAllowed)
    if (bits >= b) return b;
  return 0;
}

std::vector<std::pair<double, double>> ToneShape::DefaultNotches() {
  return {{1.80, 2.00},   {3.50, 4.00},   {7.00, 7.30},   {10.10, 10.15}, {14.00, 14.35},
          {18.068, 18.168}, {21.00, 21.45}, {24.89, 24.99}, {28.00, 29.70}};
}

// Each carrier gets a straight slope from max_bits at the first carrier down by rolloff_bits at
// the last, minus each fade's dip, plus the seeded ripple, then SnapBits.
Bytes ShapeToneMap(const ToneShape& s, uint64_t seed) {
  Bytes out(kToneCarriers);
  const double first = CarrierMhz(0), last = CarrierMhz(kToneCarriers - 1);
  uint64_t state = Mix(seed + 1);
  double ripple = 0;
  for (size_t i = 0; i < kToneCarriers; ++i) {
    const double f = CarrierMhz(i);
    bool notched = false;
    for (const auto& n : s.notches) notched = notched || (f >= n.first && f <= n.second);
    // Notched carriers skip the ripple step, so a notch on a multiple-of-16 index changes the
    // ripple for every carrier after it.
    if (notched) {
      out[i] = 0;
      continue;
    }
    double bits = s.max_bits - s.rolloff_bits * (f - first) / (last - first);
    for (const ToneFade& fd : s.fades) {
      const double d = std::fabs(f - fd.centre_mhz);
      // The dip is depth_bits at the centre, falling linearly to nothing at width/2: depth 4,
      // width 2 MHz, 0.5 MHz off centre removes 4*(1-0.5) = 2 bits.
      if (fd.width_mhz > 0 && d < fd.width_mhz / 2) bits -= fd.depth_bits * (1 - 2 * d / fd.width_mhz);
    }
    if (s.ripple) {
      // A slow random walk: neighbouring carriers see nearly the same SNR.
      if (i % 16 == 0) {
        state = Mix(state);
        ripple = 0.7 * ripple + 0.9 * (static_cast<double>(state % 1000) / 1000.0 - 0.5);
      }
      bits += ripple;
    }
    out[i] = SnapBits(bits);
  }
  return out;
}

uint16_t UsedCarriers(const Bytes& tones) {
  uint16_t n = 0;
  for (uint8_t v : tones) n = static_cast<uint16_t>(n + (v > 0 ? 1 : 0));
  return n;
}

// All 1155 carriers at 10 bits give 11550*16/21 = 8800, /46.52 ≈ 189.2 Mbit/s.
double ToneMapRateMbps(const Bytes& tones) {
  double bits = 0;
  for (uint8_t v : tones) bits += v;
  return bits * 16 / 21 / 46.52;
}

// Bisection works because the rate never falls as the offset rises: the ripple sequence does not
// depend on max_bits and SnapBits never decreases.
Bytes FitToneMap(const ToneShape& shape, uint64_t seed, unsigned rate_mbps) {
  // The rate grows with the offset: bisect it.
  double lo = -12, hi = 12;
  ToneShape s = shape;
  for (int i = 0; i < 30; ++i) {
    s.max_bits = shape.max_bits + (lo + hi) / 2;
    if (ToneMapRateMbps(ShapeToneMap(s, seed)) < rate_mbps)
      lo = (lo + hi) / 2;
    else
      hi = (lo + hi) / 2;
  }
  // hi stays on the side whose rate meets the target, so the result meets it whenever an offset in
  // -12..12 can; an unreachable target leaves hi at 12.
  s.max_bits = shape.max_bits + hi;
  return ShapeToneMap(s, seed);
}

// Words are V or V*N (N copies of V), e.g. "10*1000 0*155"; the total must be exactly
// kToneCarriers, and out keeps the partial result on failure.
bool ParseTones(const std::string& text, Bytes& out, std::string& err) {
  out.clear();
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    const size_t star = word.find('*');
    char* end = nullptr;
    const std::string v = word.substr(0, star);
    const unsigned long value = strtoul(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || value > 10) return err = "tone value '" + v + "' is not 0..10", false;
    unsigned long count = 1;
    if (star != std::string::npos) {
      const std::string c = word.substr(star + 1);
      count = strtoul(c.c_str(), &end, 10);
      if (c.empty() || *end != '\0' || count == 0 || count > kToneCarriers)
        return err = "bad repeat count in '" + word + "'", false;
    }
    if (out.size() + count > kToneCarriers) return err = "more than 1155 tone values", false;
    out.insert(out.end(), count, static_cast<uint8_t>(value));
  }
  if (out.size() != kToneCarriers)
    return err = "tones gives " + std::to_string(out.size()) + " values, not 1155", false;
  return true;
}

// Splitting at the first '-' makes a negative LOW fail; LOW equal to HIGH is allowed, and "none"
// alone gives an empty list.
bool ParseNotches(const std::string& text, std::vector<std::pair<double, double>>& out, std::string& err) {
  out.clear();
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    if (word == "none") continue;
    const size_t dash = word.find('-');
    double a = 0, b = 0;
    if (dash == std::string::npos || !ParseDouble(word.substr(0, dash), a) || !ParseDouble(word.substr(dash + 1), b) ||
        a > b)
      return err = "notch '" + word + "' is not LOW-HIGH in MHz", false;
    out.emplace_back(a, b);
  }
  return true;
}

// A fourth field leaves unparsable DEPTH text, so exactly three are needed; the centre is not
// range-checked.
bool ParseFades(const std::string& text, std::vector<ToneFade>& out, std::string& err) {
  out.clear();
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    ToneFade f;
    const size_t c1 = word.find(':'), c2 = c1 == std::string::npos ? c1 : word.find(':', c1 + 1);
    if (c2 == std::string::npos || !ParseDouble(word.substr(0, c1), f.centre_mhz) ||
        !ParseDouble(word.substr(c1 + 1, c2 - c1 - 1), f.width_mhz) || !ParseDouble(word.substr(c2 + 1), f.depth_bits) ||
        f.width_mhz <= 0 || f.depth_bits < 0)
      return err = "fade '" + word + "' is not CENTRE:WIDTH:DEPTH", false;
    out.push_back(f);
  }
  return true;
}

// Phase is in whole periods: 10 percent, period 60000 ms, 15000 ms elapsed, phase 0 gives 1 +
// 0.1*sin(π/2) = 1.1; a zero period turns drift off rather than dividing by zero.
double DriftFactor(double percent, uint32_t period_ms, uint64_t elapsed_ms, double phase) {
  if (percent <= 0 || period_ms == 0) return 1;
  const double t = static_cast<double>(elapsed_ms % period_ms) / period_ms + phase;
  return 1 + percent / 100 * std::sin(2 * M_PI * t);
}

// 100 Mbit/s for 10000 ms gives 2,500,000 octets, 2500 MSDUs, 4883 segments (rounded up), 1220
// MPDUs and 610 bursts; a two-byte beacon count (250) leads, then eight four-byte fields for
// receive or nine for transmit.
Bytes LinkStatsBody(bool receive, unsigned rate_mbps, uint64_t elapsed_ms) {
  const uint64_t octets = static_cast<uint64_t>(rate_mbps * 1e6 / 8 * kLoad * static_cast<double>(elapsed_ms) / 1000);
  const uint64_t msdus = octets / 1000, segs = (octets + kSegmentBytes - 1) / kSegmentBytes;
  const uint64_t mpdus = segs / kBlocksPerMpdu, bursts = mpdus / 2;
  Bytes b;
  PutLe(b, elapsed_ms / kBeaconPeriodMs, 2);
  if (receive) {
    const uint64_t missed = segs / 500;
    for (uint64_t v : {msdus, octets, segs - missed, missed, segs, bursts, mpdus, uint64_t{0}}) PutLe(b, v, 4);
  } else {
    const uint64_t dropped = segs / 1000;
    for (uint64_t v : {msdus, octets, segs, segs - dropped, dropped, segs, mpdus, bursts, mpdus}) PutLe(b, v, 4);
  }
  return b;
}

// Uses the same load on summed rates; error, discard and cast counts are fixed fractions of packet
// counts, and one MPDU is 2048 bytes: 2,500,000 bytes gives 1220.
Bytes Tr069StatsBody(unsigned tx_mbps_sum, unsigned rx_mbps_sum, uint64_t elapsed_ms) {
  const double s = static_cast<double>(elapsed_ms) / 1000;
  const uint64_t tx_bytes = static_cast<uint64_t>(tx_mbps_sum * 1e6 / 8 * kLoad * s);
  const uint64_t rx_bytes = static_cast<uint64_t>(rx_mbps_sum * 1e6 / 8 * kLoad * s);
  const uint64_t tx_pk = tx_bytes / 1000, rx_pk = rx_bytes / 1000;
  const uint64_t tx_mpdu = tx_bytes / (kSegmentBytes * kBlocksPerMpdu), rx_mpdu = rx_bytes / (kSegmentBytes * kBlocksPerMpdu);
  Bytes b;
  PutLe(b, tx_bytes, 8);
  PutLe(b, rx_bytes, 8);
  PutLe(b, tx_pk, 8);
  PutLe(b, rx_pk, 8);
  PutLe(b, tx_pk / 5000, 4);  // ErrorsSent
  PutLe(b, rx_pk / 2000, 4);  // ErrorsReceived
  PutLe(b, tx_pk * 9 / 10, 8);
  PutLe(b, rx_pk * 9 / 10, 8);
  PutLe(b, tx_pk / 10000, 4);  // DiscardPacketsSent
  PutLe(b, rx_pk / 8000, 4);   // DiscardPacketsReceived
  PutLe(b, tx_pk / 20, 8);     // Multicast
  PutLe(b, rx_pk / 20, 8);
  PutLe(b, tx_pk / 20, 8);  // Broadcast
  PutLe(b, rx_pk / 20, 8);
  PutLe(b, rx_pk / 50000, 4);  // UnknownProtoPacketsReceived
  PutLe(b, tx_mpdu, 8);        // MPDUTxAck
  PutLe(b, tx_mpdu / 100, 8);  // MPDUTxCol
  PutLe(b, tx_mpdu / 1000, 8); // MPDUTxFailed
  PutLe(b, rx_mpdu, 8);        // MPDURxAck
  PutLe(b, rx_mpdu / 700, 8);  // MPDURxFailed
  return b;
}

}  // namespace sim
