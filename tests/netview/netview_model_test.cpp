// SPDX-License-Identifier: BSD-3-Clause
// The network model without adapters: roles, merging per-station rate
// reports into one link per pair, applying a poll, and the DOT and table
// renderings (the DOT text must be accepted by Graphviz).
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "netview/netview.h"

namespace {

using netview::Link;
using netview::Mac;
using netview::RateReport;
using netview::Station;

// kA, kB and kC are the stations of the networks built below, in that order; kStranger is in no
// station list, so reports naming it show how outsiders are dropped.
const Mac kA = {0x02, 0, 0, 0, 0, 0x0A};
const Mac kB = {0x02, 0, 0, 0, 0, 0x0B};
const Mac kC = {0x02, 0, 0, 0, 0, 0x0C};
const Mac kStranger = {0x02, 0, 0, 0, 0, 0x99};

// RoleOf derives the role from the two flags, so it always agrees with attached and cco; answering
// starts true, and tests clear it only where they want a silent station.
Station Sta(const Mac& mac, bool attached = false, bool cco = false) {
  Station s;
  s.mac = mac;
  s.attached = attached;
  s.cco = cco;
  s.role = netview::RoleOf(s);
  s.answering = true;
  return s;
}

// With both flags set the role is Cco, so being the CCo outranks being attached.
TEST(NetviewModel, RoleOfPrefersCcoThenAttached) {
  EXPECT_EQ(netview::RoleOf(Sta(kA, true, true)), Station::Role::Cco);
  EXPECT_EQ(netview::RoleOf(Sta(kA, true, false)), Station::Role::Local);
  EXPECT_EQ(netview::RoleOf(Sta(kA, false, false)), Station::Role::Remote);
  EXPECT_STREQ(netview::RoleName(Station::Role::Cco), "CCo");
  EXPECT_STREQ(netview::RoleName(Station::Role::Local), "local");
  EXPECT_STREQ(netview::RoleName(Station::Role::Remote), "remote");
}

// ParseMac takes mixed-case hex and MacText writes upper case; the refused inputs are five groups,
// dashes, a non-hex digit and a trailing colon.
TEST(NetviewModel, MacTextRoundTrips) {
  Mac m{};
  ASSERT_TRUE(netview::ParseMac("02:aB:00:10:ff:0c", m));
  EXPECT_EQ(netview::MacText(m), "02:AB:00:10:FF:0C");
  for (const char* bad : {"02:ab:00:10:ff", "02-ab-00-10-ff-0c", "02:ab:00:10:ff:0g", "02:ab:00:10:ff:0c:"})
    EXPECT_FALSE(netview::ParseMac(bad, m)) << bad;
}

// Direction counts: a link from B to A does not match one wanted from A to B.
bool SameLink(const Link& l, const Mac& from, const Mac& to, int tx, int rx) {
  return l.from == from && l.to == to && l.tx_mbps == tx && l.rx_mbps == rx;
}

// All three stations are known, so each unordered pair yields at most one link whatever the order
// of the reports.
TEST(NetviewModel, MergeRatesGivesOneLinkPerPair) {
  const std::vector<Station> stations = {Sta(kA), Sta(kB), Sta(kC)};
  // In the first case B's report about A comes first, yet the link kept is A's 180/150 because A
  // precedes B among the stations; for A and C, A's 60/40 likewise wins over C's 41/61.
  struct Case {
    const char* why;
    std::vector<RateReport> reports;
    std::vector<Link> want;
  } cases[] = {
      {"both ends report: the first station's view, in station order",
       {{kB, kA, 170, 160}, {kA, kB, 180, 150}, {kA, kC, 60, 40}, {kC, kA, 41, 61}},
       {{kA, kB, 180, 150}, {kA, kC, 60, 40}}},
      {"only the later station reports: its view, from it",
       {{kC, kB, 70, 80}},
       {{kC, kB, 70, 80}}},
      {"reports about strangers and oneself are dropped",
       {{kA, kStranger, 1, 2}, {kStranger, kA, 3, 4}, {kA, kA, 5, 6}},
       {}},
      {"the first report of a station about a pair counts",
       {{kA, kB, 10, 20}, {kA, kB, 30, 40}},
       {{kA, kB, 10, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<Link> got = netview::MergeRates(stations, c.reports);
    // ASSERT stops the case on a size mismatch, so the loop below never indexes want out of range.
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_TRUE(SameLink(got[i], c.want[i].from, c.want[i].to, c.want[i].tx_mbps, c.want[i].rx_mbps)) << i;
  }
}

// The poll's links replace the old ones wholesale, and only the stations in the silent list end up
// not answering.
TEST(NetviewModel, ApplyPollMarksSilentStationsAndReplacesLinks) {
  netview::Network net;
  net.stations = {Sta(kA), Sta(kB), Sta(kC)};
  // B starts silent with an error; being left out of the silent list must set answering and clear
  // the error.
  net.stations[1].answering = false;
  net.stations[1].error = "no answer";
  // This A–B link is absent from the poll, so it must disappear.
  net.links = {{kA, kB, 1, 2}};
  netview::ApplyPoll(net, {{kA, kC, 60, 40}}, {kC});
  EXPECT_TRUE(net.stations[0].answering);
  EXPECT_TRUE(net.stations[1].answering) << "answered again";
  EXPECT_EQ(net.stations[1].error, "");
  EXPECT_FALSE(net.stations[2].answering);
  EXPECT_EQ(net.stations[2].error, "no answer");
  ASSERT_EQ(net.links.size(), 1u);
  EXPECT_TRUE(SameLink(net.links[0], kA, kC, 60, 40));
}

// A is attached, B is the CCo and C is silent; A's name holds quotes and a backslash to test
// escaping, and the A–C link's rx of -1 is drawn as "?".
netview::Network Sample() {
  netview::Network net;
  net.adapter = "rvh0";
  net.adapter_mac = "02:99:00:00:00:10";
  net.stations = {Sta(kA, true), Sta(kB, false, true), Sta(kC)};
  net.stations[0].name = "Living \"room\" \\ 1";
  net.stations[0].model = "RD200v2";
  net.stations[0].tei = 1;
  net.stations[1].name = "Office";
  net.stations[1].tei = 2;
  net.stations[2].answering = false;
  net.stations[2].error = "no answer";
  net.links = {{kA, kB, 180, 150}, {kA, kC, 60, -1}};
  return net;
}

// A station that answered discovery but not every request, its TEI unread.
TEST(NetviewModel, DotSaysWhatAStationLeftUnansweredAndAnUnknownTei) {
  netview::Network net = Sample();
  // TEI 0 is drawn as "-", and an error on a station that answers marks it as answering in part,
  // in dark orange.
  net.stations[1].tei = 0;
  net.stations[1].error = "network information: no answer";
  const std::string dot = netview::RenderDot(net);
  for (const char* s : {"CCo, TEI -", "answers in part: network information: no answer", "color=darkorange"})
    EXPECT_NE(dot.find(s), std::string::npos) << s << "\n" << dot;
  // A station that answers everything has no such mark.
  EXPECT_EQ(netview::RenderDot(Sample()).find("answers in part"), std::string::npos);
}

TEST(NetviewModel, DotNamesEveryStationAndLabelsLinksWithBothRates) {
  const std::string dot = netview::RenderDot(Sample());
  // rfind from position 0 returns 0 only when the text starts with the graph header.
  EXPECT_EQ(dot.rfind("digraph powerline {", 0), 0u) << dot;
  // The attached station A also gets an edge from a "pc" node, and in A's name each quote and
  // backslash is written with a backslash before it.
  for (const char* s : {"\"02:00:00:00:00:0A\" [label=", "\"02:00:00:00:00:0B\" [label=", "\"02:00:00:00:00:0C\" [label=",
                        "\"02:00:00:00:00:0A\" -> \"02:00:00:00:00:0B\" [label=\"TX 180 / RX 150 Mbit/s\"",
                        "\"02:00:00:00:00:0A\" -> \"02:00:00:00:00:0C\" [label=\"TX 60 / RX ? Mbit/s\"",
                        "\"pc\" -> \"02:00:00:00:00:0A\"", "Living \\\"room\\\" \\\\ 1", "CCo, TEI 2", "not answering"})
    EXPECT_NE(dot.find(s), std::string::npos) << s << "\n" << dot;
}

// Runs dot -Tsvg on text; the SVG, or "" when dot refused it.
std::string DotToSvg(const std::string& text) {
  // mkstemp replaces the XXXXXX in this buffer, so in holds the real file name afterwards; the
  // descriptor is closed and the file reopened by name.
  char in[] = "/tmp/netview-dot-XXXXXX";
  const int fd = mkstemp(in);
  if (fd < 0) return "";
  close(fd);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before dot reads it.
  std::ofstream(in) << text;
  // dot's error messages go to /dev/null so they cannot mix into the SVG text.
  const std::string cmd = std::string("dot -Tsvg ") + in + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string svg;
  char buf[4096];
  size_t n;
  while (p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0) svg.append(buf, n);
  // When popen failed nothing was read, so svg is empty whatever this status yields.
  const int status = p != nullptr ? pclose(p) : -1;
  // The temporary file is removed on every path after mkstemp succeeded.
  unlink(in);
  // Output counts only when dot exited normally with status 0; anything it printed before a
  // failure is discarded.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? svg : "";
}

TEST(NetviewModel, GraphvizDrawsTheDot) {
  // Without dot on the PATH the test is skipped, not failed.
  if (system("command -v dot >/dev/null 2>&1") != 0) GTEST_SKIP() << "Graphviz (dot) not installed";
  const std::string svg = DotToSvg(netview::RenderDot(Sample()));
  ASSERT_NE(svg.find("<svg"), std::string::npos) << "dot refused the text";
  EXPECT_NE(svg.find("TX 180 / RX 150 Mbit/s"), std::string::npos);
  EXPECT_NE(svg.find("02:00:00:00:00:0C"), std::string::npos);
  // An empty network is still a drawing.
  EXPECT_NE(DotToSvg(netview::RenderDot(netview::Network())).find("<svg"), std::string::npos);
  // A name with every awkward character.
  netview::Network odd = Sample();
  // A trailing backslash could escape the closing quote of the DOT string unless doubled; the rest
  // are DOT and HTML specials, a newline and a control byte.
  odd.stations[0].name = std::string("a\"b\\c\nd{e}<f>|g\x01h;") + "\\";
  EXPECT_NE(DotToSvg(netview::RenderDot(odd)).find("<svg"), std::string::npos);
}

// Columns are separated by two spaces: station rows begin with MAC then role, link rows with from,
// to and tx.
TEST(NetviewModel, TableListsStationsThenLinks) {
  const std::string t = netview::RenderTable(Sample());
  EXPECT_NE(t.find("MAC"), std::string::npos);
  EXPECT_NE(t.find("02:00:00:00:00:0B  CCo"), std::string::npos) << t;
  EXPECT_NE(t.find("02:00:00:00:00:0A  local"), std::string::npos) << t;
  EXPECT_NE(t.find("no answer"), std::string::npos) << t;
  EXPECT_NE(t.find("02:00:00:00:00:0A  02:00:00:00:00:0B  180"), std::string::npos) << t;
}

// The grid runs from about 1.8066 MHz at carrier 0 to about 29.98 MHz at the last of kCarriers.
TEST(NetviewModel, CarrierGrid) {
  netview::ToneMap tm;
  tm.start_mhz = netview::kFirstCarrierMhz;
  tm.spacing_mhz = netview::kCarrierSpacingMhz;
  EXPECT_NEAR(tm.FrequencyMhz(0), 1.8066, 1e-3);
  EXPECT_NEAR(tm.FrequencyMhz(netview::kCarriers - 1), 29.98, 1e-2);
}

}  // namespace
