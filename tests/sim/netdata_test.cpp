// SPDX-License-Identifier: BSD-3-Clause
// The simulator's network data: rates per station pair (mirrored, stepped,
// drifting), tone maps, link and TR-069 statistics, networks heard, and the
// wire layouts of the answers that carry them.
#include "sim/sim_netdata.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "sim/sim_engine.h"
#include "sim/sim_test_util.h"

namespace {

using sim::Bytes;
using simtest::Mac6;

const Mac6 kHost = {0x02, 0x99, 0, 0, 0, 0x10};
const Mac6 kA = {0x02, 0, 0, 0, 0, 0x0A};
const Mac6 kB = {0x02, 0, 0, 0, 0, 0x0B};
const Mac6 kC = {0x02, 0, 0, 0, 0, 0x0C};

const char kNetwork[] = R"(
[station]
mac = 02:00:00:00:00:0A
nid = 01020304050607
tei = 1
rate.02:00:00:00:00:0B = 180 150
rate.02:00:00:00:00:0C = 60 40
rate_step.02:00:00:00:00:0C = 5000 20 10
tones = 10*100 0*55 6*1000
tones.02:00:00:00:00:0B = 8*1155
heard = 0A0B0C0D0E0F01 7
[station]
mac = 02:00:00:00:00:0B
nid = 01020304050607
tei = 2
rate.02:00:00:00:00:0A = 170 160
[station]
mac = 02:00:00:00:00:0C
nid = 01020304050607
tei = 3
tone_notches = none
tone_ripple = 0
tone_max = 9
tone_rolloff = 4
tone_fades = 15:2:6
)";

class NetData : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(sim::ParseConfig(kNetwork, cfg_, err)) << err;
    sim_ = std::make_unique<sim::Simulator>(cfg_);
    sim_->SetStartMs(0);
  }
  const sim::Station& St(int i) const { return sim_->stations()[static_cast<size_t>(i)]; }

  // A standard request (MMV 1) and its one answer.
  Bytes Standard(const Mac6& sta, uint16_t mmtype, uint64_t now = 0) {
    Bytes f = simtest::Header(sta, kHost, 0x88E1, 1, mmtype, false);
    f.resize(60, 0);
    std::vector<sim::OutFrame> out;
    sim_->OnFrame(f.data(), f.size(), now, out);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? Bytes() : out[0].bytes;
  }
  // A vendor request at MMV 2 and the decoded answer.
  // At MMV 1 (encrypted, exact lengths) with the stations' default password.
  simtest::Decoded Vendor(const Mac6& sta, uint16_t mmtype, const Bytes& body, uint64_t now = 0, uint8_t mmv = 2) {
    static const Bytes key = simtest::KeyFromPassword("Pqrbgo fwavps fcjl tgoqzk qlceof mx xss azdx node");
    std::vector<sim::OutFrame> out;
    Bytes f = simtest::VendorRequest(sta, kHost, mmv, mmtype, 0x21, body, key);
    sim_->OnFrame(f.data(), f.size(), now, out);
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? simtest::Decoded() : simtest::DecodeVendor(out[0].bytes, key);
  }

  sim::SimConfig cfg_;
  std::unique_ptr<sim::Simulator> sim_;
};

TEST_F(NetData, RatesAreConfiguredPerSideMirroredAndDefaulted) {
  struct Case {
    int from, to;
    unsigned tx, rx;
    const char* why;
  } cases[] = {
      {0, 1, 180, 150, "as A reports B"},
      {1, 0, 170, 160, "B has its own view of the pair"},
      {0, 2, 60, 40, "as A reports C"},
      {2, 0, 40, 60, "C mirrors A's view"},
      {1, 2, 103, 93, "unconfigured: 100 + TEI, 90 + TEI of the peer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(sim_->RateOf(St(c.from), St(c.to), 0), std::make_pair(c.tx, c.rx));
  }
}

TEST_F(NetData, ConfiguredStepAndControlCommandChangeBothEnds) {
  EXPECT_EQ(sim_->RateOf(St(0), St(2), 4999), std::make_pair(60u, 40u));
  EXPECT_EQ(sim_->RateOf(St(0), St(2), 5000), std::make_pair(20u, 10u));
  EXPECT_EQ(sim_->RateOf(St(2), St(0), 5001), std::make_pair(10u, 20u));

  std::vector<sim::OutFrame> out;
  std::string msg;
  ASSERT_TRUE(sim_->Command("rate 02:00:00:00:00:0B 02:00:00:00:00:0A 33 44", 6000, out, msg)) << msg;
  EXPECT_EQ(sim_->RateOf(St(1), St(0), 6000), std::make_pair(33u, 44u));
  EXPECT_EQ(sim_->RateOf(St(0), St(1), 6000), std::make_pair(44u, 33u));
  for (const char* bad : {"rate 02:00:00:00:00:0B 02:00:00:00:00:0B 1 2", "rate 02:00:00:00:00:0B 02:00:00:00:00:0F 1 2",
                          "rate 02:00:00:00:00:0B 02:00:00:00:00:0A 70000 2", "rate 02:00:00:00:00:0B"}) {
    EXPECT_FALSE(sim_->Command(bad, 6000, out, msg)) << bad;
  }
}

TEST_F(NetData, StateNamesTheCurrentRates) {
  const std::string before = sim_->StateJson(4000), after = sim_->StateJson(6000);
  EXPECT_NE(before.find("\"rates\":[{\"peer\":\"02:00:00:00:00:0B\",\"tx\":180,\"rx\":150},"
                        "{\"peer\":\"02:00:00:00:00:0C\",\"tx\":60,\"rx\":40}]"),
            std::string::npos)
      << before;
  // The step at 5 s shows on both ends.
  EXPECT_NE(after.find("{\"peer\":\"02:00:00:00:00:0C\",\"tx\":20,\"rx\":10}]"), std::string::npos) << after;
  EXPECT_NE(after.find("{\"peer\":\"02:00:00:00:00:0A\",\"tx\":10,\"rx\":20}"), std::string::npos) << after;
}

TEST_F(NetData, DriftSwingsBothEndsOfAPairTogetherWithinItsAmplitude) {
  std::vector<sim::OutFrame> out;
  std::string msg;
  ASSERT_TRUE(sim_->Command("drift 20 1000", 0, out, msg)) << msg;
  unsigned lo = 1000, hi = 0;
  for (uint64_t t = 0; t < 1000; t += 10) {
    const auto ab = sim_->RateOf(St(0), St(1), t);
    lo = std::min(lo, ab.first);
    hi = std::max(hi, ab.first);
    // C mirrors A: the same factor applies to both ends of the pair.
    const auto ac = sim_->RateOf(St(0), St(2), t), ca = sim_->RateOf(St(2), St(0), t);
    EXPECT_EQ(ac.first, ca.second) << t;
  }
  EXPECT_GE(lo, 144u);
  EXPECT_LE(hi, 216u);
  EXPECT_GT(hi - lo, 60u) << "the rate must actually move over a period";
}

TEST_F(NetData, CmNwStatsCarriesTheRatesInTheStandardLayout) {
  // NumSTAs, then DA(6) AvgPHYDR_TX AvgPHYDR_RX per station.
  const Bytes f = Standard(kA, 0x6048);
  ASSERT_GE(f.size(), 36u);
  EXPECT_EQ(f[15] | f[16] << 8, 0x6049);
  const Bytes golden = {2, 0x02, 0, 0, 0, 0, 0x0B, 180, 150, 0x02, 0, 0, 0, 0, 0x0C, 60, 40};
  EXPECT_EQ(Bytes(f.begin() + 19, f.begin() + 19 + static_cast<long>(golden.size())), golden);

  // One byte per rate: a faster link reads 255.
  std::vector<sim::OutFrame> out;
  std::string msg;
  ASSERT_TRUE(sim_->Command("rate 02:00:00:00:00:0A 02:00:00:00:00:0B 400 300", 0, out, msg));
  const Bytes g = Standard(kA, 0x6048);
  EXPECT_EQ(g[26], 255);
  EXPECT_EQ(g[27], 255);
  // The vendor form keeps 16 bits: count, MAC(6), TX LE16, RX LE16.
  const simtest::Decoded v = Vendor(kA, 0xA02C, Bytes(8, 0));
  ASSERT_TRUE(v.ok);
  EXPECT_EQ(v.mmtype, 0xA02D);
  const Bytes want = {2, 0x02, 0, 0, 0, 0, 0x0B, 0x90, 0x01, 0x2C, 0x01, 0x02, 0, 0, 0, 0, 0x0C, 60, 0, 40, 0};
  EXPECT_EQ(Bytes(v.body.begin(), v.body.begin() + static_cast<long>(want.size())), want);
}

TEST_F(NetData, DiscoverListNamesOwnAndHeardNetworks) {
  const Bytes f = Standard(kA, 0x0014);
  EXPECT_EQ(f[15] | f[16] << 8, 0x0015);
  ASSERT_EQ(f[19], 2);  // B and C, 12 bytes each
  const size_t nw = 20 + 2 * 12;
  // Signal level and average bit loading follow the rate (180 and 60 Mbit/s).
  EXPECT_EQ(f[20 + 10], 1);
  EXPECT_EQ(f[20 + 11], 180);
  EXPECT_EQ(f[32 + 10], 4);
  ASSERT_EQ(f[nw], 2);
  EXPECT_EQ(Bytes(f.begin() + nw + 1, f.begin() + nw + 8), (Bytes{1, 2, 3, 4, 5, 6, 7}));
  const size_t heard = nw + 1 + 13;
  EXPECT_EQ(Bytes(f.begin() + heard, f.begin() + heard + 8), (Bytes{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x01, 7}));
}

TEST_F(NetData, ToneInfoAnswersOneValuePerCarrierOfTheAskedPeer) {
  struct Case {
    Mac6 station, asked;
    uint8_t first, last;
    uint16_t used;
  } cases[] = {
      {kA, kA, 10, 6, 1100},  // its own configured map
      {kA, kB, 8, 8, 1155},   // the map towards B
      {kA, kC, 10, 6, 1100},  // no map towards C: its own
  };
  for (const Case& c : cases) {
    const simtest::Decoded d = Vendor(c.station, 0xA090, Bytes(c.asked.begin(), c.asked.end()));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.mmtype, 0xA091);
    ASSERT_EQ(d.body.size(), 2u + 1155u);
    EXPECT_EQ(d.body[0] | d.body[1] << 8, c.used);
    EXPECT_EQ(d.body[2], c.first);
    EXPECT_EQ(d.body[2 + 1154], c.last);
  }
  const simtest::Decoded a = Vendor(kA, 0xA090, Bytes(kA.begin(), kA.end()));
  EXPECT_EQ(a.body[2 + 99], 10);
  EXPECT_EQ(a.body[2 + 100], 0);
  EXPECT_EQ(a.body[2 + 154], 0);
  EXPECT_EQ(a.body[2 + 155], 6);
  // At MMV 1 the length is exact: too short or too long, the error confirmation.
  EXPECT_EQ(Vendor(kA, 0xA090, Bytes(kB.begin(), kB.end()), 0, 1).mmtype, 0xA091);
  EXPECT_EQ(Vendor(kA, 0xA090, Bytes(5, 0), 0, 1).mmtype, 0xA069);
  EXPECT_EQ(Vendor(kA, 0xA090, Bytes(7, 0), 0, 1).mmtype, 0xA069);
}

TEST(ToneShape, RollsOffNotchesAndFades) {
  sim::ToneShape s;
  s.ripple = false;
  const Bytes t = sim::ShapeToneMap(s, 1);
  ASSERT_EQ(t.size(), sim::kToneCarriers);
  // Carrier 74 of the 100/4096 MHz grid is the first; 1228 the last.
  EXPECT_NEAR(sim::CarrierMhz(0), 1.8066, 1e-3);
  EXPECT_NEAR(sim::CarrierMhz(1154), 29.98, 1e-2);
  for (size_t i = 0; i < t.size(); ++i) {
    const double f = sim::CarrierMhz(i);
    if ((f >= 7.0 && f <= 7.3) || (f >= 14.0 && f <= 14.35)) {
      EXPECT_EQ(t[i], 0) << f << " MHz lies in a notch";
    }
  }
  EXPECT_EQ(t[200], 10);        // 6.7 MHz: the low band carries the most
  EXPECT_LT(t[1100], t[200]);   // 28.7 MHz: rolled off
  s.notches.clear();
  s.fades = {{15.0, 2.0, 8.0}};
  const Bytes f = sim::ShapeToneMap(s, 1);
  const size_t centre = static_cast<size_t>(15.0 / sim::kCarrierSpacingMhz) - sim::kFirstCarrier;
  EXPECT_LE(f[centre], 1);
  EXPECT_GT(f[centre + 60], f[centre]);  // 1.5 MHz away, outside the fade
  // Only the bit loads of the modulations.
  for (uint8_t v : sim::ShapeToneMap(sim::ToneShape(), 42)) EXPECT_TRUE(v <= 4 || v == 6 || v == 8 || v == 10) << int(v);
}

TEST_F(NetData, ShapedMapsTowardsAPeerCarryThePairsRate) {
  // C has no tones configured: its maps towards A (40 Mbit/s) and B (103)
  // are its shape fitted to those rates; towards itself, the shape alone.
  for (const auto& c : {std::make_pair(0, 40.0), std::make_pair(1, 103.0)}) {
    const Bytes m = sim_->ToneMapOf(St(2), St(c.first).cfg.mac, 0);
    EXPECT_NEAR(sim::ToneMapRateMbps(m), c.second, c.second * 0.1) << c.first;
  }
  const Bytes slow = sim_->ToneMapOf(St(2), St(0).cfg.mac, 0), fast = sim_->ToneMapOf(St(2), St(1).cfg.mac, 0);
  size_t lower = 0;
  for (size_t i = 0; i < slow.size(); ++i) {
    EXPECT_LE(slow[i], fast[i]) << i;
    lower += slow[i] < fast[i] ? 1 : 0;
  }
  EXPECT_GT(lower, 500u);
  // After the step at 5 s (A -> C: 20, C -> A: 10) the map follows.
  EXPECT_NEAR(sim::ToneMapRateMbps(sim_->ToneMapOf(St(2), St(0).cfg.mac, 6000)), 10.0, 2.0);
  // Beyond what the channel carries: every usable carrier at 10 bits.
  sim::ToneShape flat;
  flat.ripple = false;
  const Bytes max = sim::FitToneMap(flat, 1, 10000);
  for (uint8_t v : max) EXPECT_TRUE(v == 0 || v == 10);
}

TEST(ToneShape, ParsersRejectWhatDoesNotMakeAMap) {
  Bytes out;
  std::string err;
  EXPECT_TRUE(sim::ParseTones("10*1000 4*155", out, err)) << err;
  EXPECT_TRUE(sim::ParseTones("3 " + std::string("2*1154"), out, err)) << err;
  for (const char* bad : {"10*1000", "10*1156", "11*1155", "x*1155", "10*0 10*1155", "10*1154 -1"})
    EXPECT_FALSE(sim::ParseTones(bad, out, err)) << bad;
  std::vector<std::pair<double, double>> n;
  EXPECT_TRUE(sim::ParseNotches("1.8-2.0 none 7-7.3", n, err));
  EXPECT_EQ(n.size(), 2u);
  EXPECT_FALSE(sim::ParseNotches("7.3-7", n, err));
  std::vector<sim::ToneFade> f;
  EXPECT_TRUE(sim::ParseFades("12:1.5:4", f, err));
  EXPECT_FALSE(sim::ParseFades("12:1.5", f, err));
  EXPECT_FALSE(sim::ParseFades("12:0:4", f, err));
}

TEST_F(NetData, LinkStatsTransmitAndReceiveLayouts) {
  // ReqType ReqID NID(7) LID TLFlag Mgmt_Flag DASA(6)
  auto request = [](uint8_t tl_flag, const Mac6& peer) {
    Bytes b = {0, 1, 1, 2, 3, 4, 5, 6, 7, 0, tl_flag, 0};
    b.insert(b.end(), peer.begin(), peer.end());
    return b;
  };
  const simtest::Decoded tx = Vendor(kA, 0xA030, request(0, kB), 10000);
  ASSERT_TRUE(tx.ok);
  EXPECT_EQ(tx.mmtype, 0xA031);
  const simtest::Decoded rx = Vendor(kA, 0xA030, request(1, kB), 10000);
  // At MMV 2 the answer is padded; the counters are what the layouts say.
  const Bytes want_tx = sim::LinkStatsBody(false, 180, 10000), want_rx = sim::LinkStatsBody(true, 150, 10000);
  ASSERT_EQ(want_tx.size(), 38u);
  ASSERT_EQ(want_rx.size(), 34u);
  EXPECT_EQ(Bytes(tx.body.begin(), tx.body.begin() + 38), want_tx);
  EXPECT_EQ(Bytes(rx.body.begin(), rx.body.begin() + 34), want_rx);
  // 10 s at 40 ms beacon periods; 2 % of 180 Mbit/s for 10 s = 4 500 000 octets.
  EXPECT_EQ(want_tx[0] | want_tx[1] << 8, 250);
  EXPECT_EQ(static_cast<uint32_t>(want_tx[6] | want_tx[7] << 8 | want_tx[8] << 16 | want_tx[9] << 24), 4500000u);
  EXPECT_EQ(Vendor(kA, 0xA030, request(2, kB)).mmtype, 0xA069) << "TLFlag is 0 or 1";
  EXPECT_EQ(Vendor(kA, 0xA030, Bytes(17, 0), 0, 1).mmtype, 0xA069) << "18 bytes at MMV 1";
  // An address that is no station: a link that carried nothing.
  const simtest::Decoded none = Vendor(kA, 0xA030, request(0, kHost), 10000);
  EXPECT_EQ(Bytes(none.body.begin() + 2, none.body.begin() + 38), Bytes(36, 0));
}

TEST_F(NetData, Tr069StatsHaveTheTr181WidthsAndGrow) {
  const simtest::Decoded early = Vendor(kA, 0xA094, {}, 1000), late = Vendor(kA, 0xA094, {}, 61000);
  ASSERT_TRUE(early.ok);
  EXPECT_EQ(early.mmtype, 0xA095);
  ASSERT_GE(late.body.size(), 140u);
  EXPECT_EQ(sim::Tr069StatsBody(1, 1, 1).size(), 140u);
  auto u64 = [](const Bytes& b, size_t at) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
    return v;
  };
  // BytesSent: 2 % of A's 180 + 20 Mbit/s (the step at 5 s) over 61 s.
  EXPECT_EQ(u64(late.body, 0), 30500000u);
  EXPECT_GT(u64(late.body, 0), u64(early.body, 0));
  EXPECT_GT(u64(late.body, 100), u64(early.body, 100));  // MPDUTxAck
}

TEST(NetDataConfig, KeysAreCheckedWithTheLine) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"[station]\nmac = 02:00:00:00:00:01\n[station]\nmac = 02:00:00:00:00:02\nrate.02:00:00:00:00:01 = 10 20\n", nullptr},
      {"[station]\nmac = 02:00:00:00:00:01\nrate.02:00:00:00:00:09 = 10 20\n", "names no station"},
      {"[station]\nmac = 02:00:00:00:00:01\nrate.02:00:00:00:00:02 = 10\n", "line 3"},
      {"[station]\nmac = 02:00:00:00:00:01\nrate_step.02:00:00:00:00:01 = 10 20\n", "line 3"},
      {"rate_drift = 10 0\n[station]\nmac = 02:00:00:00:00:01\n", "line 1"},
      {"rate_drift = 10 2000\n[station]\nmac = 02:00:00:00:00:01\n", nullptr},
      {"[station]\nmac = 02:00:00:00:00:01\ntones = 1*3\n", "not 1155"},
      {"[station]\nmac = 02:00:00:00:00:01\nheard = 0102 3\n", "line 3"},
      {"[station]\nmac = 02:00:00:00:00:01\ntone_max = 13\n", "line 3"},
  };
  for (const Case& c : cases) {
    sim::SimConfig cfg;
    std::string err;
    const bool ok = sim::ParseConfig(c.text, cfg, err);
    if (c.error == nullptr) {
      EXPECT_TRUE(ok) << c.text << err;
    } else {
      EXPECT_FALSE(ok) << c.text;
      EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
  }
}

TEST(NetDataConfig, ExampleNetworkLoadsAndDiffers) {
  sim::SimConfig cfg;
  std::string err;
  ASSERT_TRUE(sim::LoadConfig(RAVLINK_SOURCE_DIR "/sim/network-example.cfg", cfg, err)) << err;
  ASSERT_EQ(cfg.stations.size(), 3u);
  sim::Simulator s(cfg);
  s.SetStartMs(0);
  // Every station's map towards each other differs: different channels.
  const Bytes a = s.ToneMapOf(s.stations()[0], s.stations()[1].cfg.mac);
  const Bytes b = s.ToneMapOf(s.stations()[1], s.stations()[0].cfg.mac);
  EXPECT_NE(a, b);
  EXPECT_GT(sim::UsedCarriers(a), 900u);
  // The remote link steps down at 20 s.
  const auto before = s.RateOf(s.stations()[0], s.stations()[2], 19000);
  const auto after = s.RateOf(s.stations()[0], s.stations()[2], 21000);
  EXPECT_GT(before.first, 60u);
  EXPECT_LT(after.first, 40u);
}

}  // namespace
