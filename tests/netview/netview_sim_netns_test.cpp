// SPDX-License-Identifier: BSD-3-Clause
// The network model end to end against the station simulator behind the
// veth pair: every station with identity, role and TEI, the configured rates
// in both directions, tone maps value for value, statistics, a rate stepped
// mid-run seen by the next poll, and a station that falls silent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client/api.h"
#include "netview/netview.h"
#include "ravlink.h"
#include "support/netns_peer.h"
#include "support/sim_process.h"

namespace {

using netview::Mac;
using netview::Station;

// kLocal is the station expected attached, kCco the network's CCo, kRemote a third member, and
// kOutsider a station on another network.
const char kLocal[] = "02:00:00:00:00:01";
const char kCco[] = "02:00:00:00:00:02";
const char kRemote[] = "02:00:00:00:00:03";
const char kOutsider[] = "02:00:00:00:00:04";

// 1155 values: 300 at 10 bits, a 55-carrier notch, then 8 and 4 bits.
const char kRemoteTones[] = "10*300 0*55 8*500 4*300";

// Each [station] section configures one simulated station; a rate.X line gives tx and rx towards X
// on that end only, tones uses count*value runs, and heard names a network by NID and SNID, which
// CheckGathered looks for.
std::string Config() {
  return std::string("[station]\nmac = ") + kLocal +
         "\nkind = 1\ntei = 1\nnid = 0A0B0C0D0E0F07\ncco = " + kCco +
         "\nfirmware = V0.2.0.9RD200v2-NA-2_3_1\nname = Desk\n"
         "rate." + kCco + " = 180 150\nrate." + kRemote + " = 60 40\n"
         "tones." + kCco + " = 6*1155\n"
         "heard = 01010101010101 5\n"
         "[station]\nmac = " + kCco + "\nkind = 2\ntei = 2\nnid = 0A0B0C0D0E0F07\n"
         "firmware = V0.2.0.8RD400v2-EU-2_3_1\nname = Office upstairs\n"
         "rate." + kRemote + " = 90 85\n"
         "[station]\nmac = " + kRemote + "\nkind = 2\ntei = 3\nnid = 0A0B0C0D0E0F07\ncco = " + kCco +
         "\nfirmware = V0.2.0.9RD200v2-EU-2_3_1\nname = Garage\n"
         "tones = " + kRemoteTones + "\n"
         // Another network: heard, but no rates towards it.
         "[station]\nmac = " + kOutsider + "\nkind = 2\ntei = 1\nnid = 01010101010101\nsnid = 5\n"
         "firmware = V0.2.0.9RD100-NA-1\n";
}

// A parse failure is recorded as a test failure, but a zeroed Mac is still returned so callers go
// on.
Mac M(const char* text) {
  Mac m{};
  EXPECT_TRUE(netview::ParseMac(text, m)) << text;
  return m;
}

// Returns nullptr when absent, which tests use both to require and to rule out a station.
const Station* Find(const netview::Network& net, const char* mac) {
  for (const Station& s : net.stations)
    if (s.mac == M(mac)) return &s;
  return nullptr;
}

// The rates from a to b (tx) and back (rx), whichever end reported them.
std::pair<int, int> Rates(const std::vector<netview::Link>& links, const char* a, const char* b) {
  // A link reported from b's end is swapped so the pair always reads from a's side; {-2, -2} marks
  // a missing link and matches no configured rate.
  for (const netview::Link& l : links) {
    if (l.from == M(a) && l.to == M(b)) return {l.tx_mbps, l.rx_mbps};
    if (l.from == M(b) && l.to == M(a)) return {l.rx_mbps, l.tx_mbps};
  }
  return {-2, -2};
}

class NetviewSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // Adapters are opened for real, so outside the network namespace or without the simulator
    // binary the tests are skipped.
    if (!netns::inside()) GTEST_SKIP() << "opens adapters: runs only under scripts/netns-run.sh";
    if (getenv("RAVLINK_SIM") == nullptr) GTEST_SKIP() << "RAVLINK_SIM (the simulator binary) not set";
    client::setApi(client::realApi());
    std::string err;
    // The simulator must be running before the adapters are listed and searched.
    ASSERT_TRUE(sim_.Start(Config(), {}, &err)) << err;
    for (const netview::Adapter& a : netview::ListAdapters())
      if (a.name == netns::host_if()) index_ = a.index;
    ASSERT_NE(index_, 0) << "the veth adapter is not listed";
    // FindAdapter must resolve the same adapter from its name, from its MAC in lower case and from
    // its index as decimal text, and find nothing for an unknown name.
    const std::optional<netview::Adapter> by_name = netview::FindAdapter(netns::host_if());
    ASSERT_TRUE(by_name.has_value());
    EXPECT_EQ(by_name->index, index_);
    std::string lower = by_name->mac;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(netview::FindAdapter(lower)->index, index_);
    EXPECT_EQ(netview::FindAdapter(std::to_string(index_))->name, netns::host_if());
    EXPECT_FALSE(netview::FindAdapter("rvh9").has_value());
    // Each gathering waits this many milliseconds for discovery answers.
    options_.discovery_ms = 500;
  }
  void TearDown() override { sim_.Stop(); }

  void CheckGathered(const netview::Network& net);

  // Every gathering in these tests must succeed with no error and on the veth adapter.
  netview::Network Gathered() {
    netview::Network net = netview::Gather(index_, options_);
    EXPECT_EQ(net.error, "");
    EXPECT_EQ(net.adapter, netns::host_if());
    return net;
  }

  simproc::Simulator sim_;
  int index_ = 0;
  netview::Options options_;
};

TEST_F(NetviewSim, GatherListsEveryStationWithRolesAndBothRates) {
  // In clear, and encrypted with the device password (exact lengths).
  for (unsigned mmv : {2u, 1u}) {
    SCOPED_TRACE("MMV " + std::to_string(mmv));
    options_.mmv = mmv;
    const unsigned before = MMV_used;
    CheckGathered(Gathered());
    EXPECT_EQ(MMV_used, before) << "the caller's message version comes back";
  }
}

// 400 and 300 do not fit in one byte, so these rates must come from the vendor statistics, both
// when gathering and when polling without a silent list.
TEST_F(NetviewSim, RatesAboveOneByteComeFromTheVendorStatistics) {
  ASSERT_TRUE(sim_.Command(std::string("rate ") + kLocal + " " + kCco + " 400 300"));
  const netview::Network net = Gathered();
  EXPECT_EQ(Rates(net.links, kLocal, kCco), std::make_pair(400, 300));
  EXPECT_EQ(Rates(net.links, kLocal, kRemote), std::make_pair(60, 40));
  const std::vector<netview::Link> polled = netview::PollRates(net, nullptr, options_);
  EXPECT_EQ(Rates(polled, kLocal, kCco), std::make_pair(400, 300));
}

// Exactly four stations, the outsider included with the role Cco, TEI 1 and no name; its model,
// like the others, is the part of its firmware string between the version and the first dash.
void NetviewSim::CheckGathered(const netview::Network& net) {
  ASSERT_EQ(net.stations.size(), 4u) << sim_.Log();
  struct Want {
    const char* mac;
    Station::Role role;
    int tei;
    const char* name;
    const char* model;
    const char* firmware;
  } want[] = {
      {kLocal, Station::Role::Local, 1, "Desk", "RD200v2", "V0.2.0.9RD200v2-NA-2_3_1"},
      {kCco, Station::Role::Cco, 2, "Office upstairs", "RD400v2", "V0.2.0.8RD400v2-EU-2_3_1"},
      {kRemote, Station::Role::Remote, 3, "Garage", "RD200v2", "V0.2.0.9RD200v2-EU-2_3_1"},
      {kOutsider, Station::Role::Cco, 1, "", "RD100", "V0.2.0.9RD100-NA-1"},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.mac);
    const Station* s = Find(net, w.mac);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->answering) << s->error;
    EXPECT_EQ(s->error, "");
    EXPECT_EQ(s->role, w.role);
    EXPECT_EQ(s->tei, w.tei);
    EXPECT_EQ(s->name, w.name);
    EXPECT_EQ(s->model, w.model);
    EXPECT_EQ(s->firmware, w.firmware);
  }
  // Only the local station is expected attached, and it knows the CCo's MAC.
  EXPECT_TRUE(Find(net, kLocal)->attached);
  EXPECT_EQ(Find(net, kLocal)->cco_mac, M(kCco));

  // Configured on one end, both directions; the outsider has no link.
  EXPECT_EQ(Rates(net.links, kLocal, kCco), std::make_pair(180, 150));
  // Each rate is configured on one end only, yet both directions appear; with no rates to the
  // outsider there are exactly three links.
  EXPECT_EQ(Rates(net.links, kLocal, kRemote), std::make_pair(60, 40));
  EXPECT_EQ(Rates(net.links, kCco, kRemote), std::make_pair(90, 85));
  EXPECT_EQ(net.links.size(), 3u);

  // Networks heard by the local station: its own and the outsider's.
  int heard_by_local = 0;
  bool outsider_net = false;
  for (const netview::HeardNetwork& h : net.heard) {
    if (h.heard_by != M(kLocal)) continue;
    ++heard_by_local;
    outsider_net = outsider_net || (h.nid == std::array<uint8_t, 7>{1, 1, 1, 1, 1, 1, 1} && h.snid == 5);
  }
  EXPECT_EQ(heard_by_local, 2);
  EXPECT_TRUE(outsider_net);

  // The text renderings carry what was gathered.
  const std::string dot = netview::RenderDot(net);
  EXPECT_NE(dot.find("TX 180 / RX 150 Mbit/s"), std::string::npos) << dot;
  EXPECT_NE(netview::RenderTable(net).find("Office upstairs"), std::string::npos);
}

// The remote's map is read with no peer and its own tones; the local station's towards the CCo is
// 6 on all 1155 carriers.
TEST_F(NetviewSim, ToneMapHasOneConfiguredValuePerCarrier) {
  struct Case {
    const char* station;
    std::optional<Mac> peer;
    std::vector<uint8_t> want;
  } cases[] = {
      {kRemote, std::nullopt, {}},
      {kLocal, M(kCco), std::vector<uint8_t>(1155, 6)},
  };
  // The runs match kRemoteTones: 300 + 55 + 500 + 300 = 1155 carriers.
  cases[0].want.insert(cases[0].want.end(), 300, 10);
  cases[0].want.insert(cases[0].want.end(), 55, 0);
  cases[0].want.insert(cases[0].want.end(), 500, 8);
  cases[0].want.insert(cases[0].want.end(), 300, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.station);
    const netview::ToneMap tm = netview::ReadToneMap(index_, M(c.station), c.peer, options_);
    ASSERT_TRUE(tm.ok) << tm.reason;
    ASSERT_EQ(tm.values.size(), netview::kCarriers);
    EXPECT_EQ(tm.values, c.want);
    // tm.value must equal the count of nonzero carriers: 1100 for the remote (the 55 notched ones
    // are zero) and 1155 for the local station.
    size_t used = 0;
    for (uint8_t v : c.want) used += v > 0 ? 1 : 0;
    EXPECT_EQ(tm.value, static_cast<int>(used));
    EXPECT_NEAR(tm.FrequencyMhz(0), 1.8066, 1e-3);
  }
  // A shaped map (no tones configured): notched in the 40 m amateur band.
  const netview::ToneMap shaped = netview::ReadToneMap(index_, M(kCco), std::nullopt, options_);
  ASSERT_TRUE(shaped.ok) << shaped.reason;
  for (size_t i = 0; i < shaped.values.size(); ++i) {
    const double f = shaped.FrequencyMhz(i);
    if (f > 7.0 && f < 7.3) {
      EXPECT_EQ(shaped.values[i], 0) << f;
    }
  }
}

// Link statistics from the local station towards the CCo must include both directions, with no
// more successful segments than segments sent; the TR-069 set has exactly 20 values.
TEST_F(NetviewSim, LinkAndTr069StatisticsAreRead) {
  const netview::LinkStats ls = netview::ReadLinkStats(index_, M(kLocal), M(kCco), options_);
  ASSERT_TRUE(ls.ok) << ls.reason;
  EXPECT_TRUE(ls.tx_ok);
  EXPECT_TRUE(ls.rx_ok);
  EXPECT_GE(ls.tx_segs, ls.tx_seg_suc);
  const netview::Tr069Stats tr = netview::ReadTr069Stats(index_, M(kLocal), options_);
  ASSERT_TRUE(tr.ok) << tr.reason;
  EXPECT_EQ(tr.values.size(), 20u);
}

// The rate is changed on the remote's end after gathering, and a poll of the same network must see
// it without gathering again.
TEST_F(NetviewSim, RateStepMidRunShowsInTheNextPoll) {
  netview::Network net = Gathered();
  ASSERT_EQ(Rates(net.links, kLocal, kRemote), std::make_pair(60, 40));
  ASSERT_TRUE(sim_.Command(std::string("rate ") + kRemote + " " + kLocal + " 25 20"));
  std::vector<Mac> silent;
  const std::vector<netview::Link> links = netview::PollRates(net, &silent, options_);
  EXPECT_TRUE(silent.empty());
  EXPECT_EQ(Rates(links, kRemote, kLocal), std::make_pair(25, 20));
  EXPECT_EQ(Rates(links, kLocal, kCco), std::make_pair(180, 150)) << "other links unchanged";
}

// Silenced stations are reported by the poll; ApplyPoll marks them, others still report their
// links to it, and the next gathering leaves it out.
TEST_F(NetviewSim, StationThatStopsAnsweringIsMarked) {
  netview::Network net = Gathered();
  ASSERT_TRUE(Find(net, kRemote) != nullptr && Find(net, kRemote)->answering);
  ASSERT_TRUE(sim_.Command(std::string("silence ") + kRemote + " 600000"));
  std::vector<Mac> silent;
  const std::vector<netview::Link> links = netview::PollRates(net, &silent, options_);
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_EQ(silent[0], M(kRemote));
  netview::ApplyPoll(net, links, silent);
  EXPECT_FALSE(Find(net, kRemote)->answering);
  EXPECT_EQ(Find(net, kRemote)->error, "no answer");
  EXPECT_TRUE(Find(net, kLocal)->answering);
  // The others still report their link to it.
  EXPECT_EQ(Rates(net.links, kLocal, kRemote), std::make_pair(60, 40));
  EXPECT_NE(netview::RenderDot(net).find("not answering"), std::string::npos);

  // Silent to discovery too: gone from the next gathering.
  const netview::Network again = Gathered();
  EXPECT_EQ(Find(again, kRemote), nullptr);
  EXPECT_EQ(again.stations.size(), 3u);
}

// The fault drops every request from this station while discovery still finds it, so it is listed
// but not answering.
TEST_F(NetviewSim, StationFoundButNotAnsweringRequestsIsListedAsSuch) {
  // Discovery still finds it; every request after that is lost.
  ASSERT_TRUE(sim_.Command(std::string("fault ignore rate=1 station=") + kRemote));
  const netview::Network net = Gathered();
  const Station* r = Find(net, kRemote);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->answering);
  EXPECT_NE(r->error.find("no answer"), std::string::npos) << r->error;
  // The others answer and still report their links to it.
  EXPECT_TRUE(Find(net, kLocal)->answering);
  EXPECT_EQ(Rates(net.links, kLocal, kRemote), std::make_pair(60, 40));
  EXPECT_EQ(Rates(net.links, kCco, kRemote), std::make_pair(90, 85));
}

}  // namespace
