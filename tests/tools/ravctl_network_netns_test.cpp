// SPDX-License-Identifier: BSD-3-Clause
// ravctl's network commands end to end: the tool ($RAVCTL) in the PC
// namespace, three simulated stations (local, CCo, remote) behind the veth
// pair. What the commands print is compared with the simulator's
// configuration; what the changes leave behind is read from its state, and
// the order of the key writes from ravctl's own capture file.
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json_text.h"
#include "support/netns_peer.h"
#include "support/sim_process.h"
#include "tools/ravctl_fixture.h"

extern char** environ;

namespace {

using ravctl::Json;

// The three MACs match the three [station] sections that Config writes, in that order. kAbsent
// appears in none of them, so any command naming it finds no station.
const char kLocal[] = "02:00:00:00:00:01";
const char kCco[] = "02:00:00:00:00:02";
const char kRemote[] = "02:00:00:00:00:03";
const char kAbsent[] = "02:00:00:00:00:99";
// The local station's firmware text. The network test expects it to be reported verbatim, and
// expects the model RD200v2 for this station.
const char kLocalFirmware[] = "V0.2.0.9RD200v2-NA-2_3_1";
// 1155 values: a notch after 300 carriers, then lower bit loading.
const char kRemoteTones[] = "10*300 0*55 8*500 4*300";
// Bits 21 and 22 (0x00600000) are the LED field that the led test flips. Bits 0 and 2 (0x5) must
// survive every change.
const uint32_t kLocalLed = 0x00600005;  // off, with other bits set around the LED bits

// Builds the simulator configuration: three [station] sections sharing one NID and CCo, per-peer
// rate pairs as "rate.MAC = tx rx", and tone maps in run form. extra_local lands at the end of the
// local station's section, just before the CCo's header, so it applies to the local station. Text
// appended to the whole result lands in the remote's section. Text put in front comes before every
// section.
std::string Config(const std::string& extra_local = "") {
  return std::string("[station]\nmac = ") + kLocal + "\nkind = 1\ntei = 1\nnid = 0A0B0C0D0E0F07\ncco = " + kCco +
         "\nfirmware = " + kLocalFirmware + "\nname = Desk\nled = " + std::to_string(kLocalLed) +
         "\nnmk = 00112233445566778899AABBCCDDEEFF\n"
         "rate." + kCco + " = 180 150\nrate." + kRemote + " = 60 40\n"
         "tones." + kCco + " = 6*1155\n" + extra_local +
         "[station]\nmac = " + kCco + "\nkind = 2\ntei = 2\nnid = 0A0B0C0D0E0F07\ncco = " + kCco +
         "\nfirmware = V0.2.0.8RD400v2-EU-2_3_1\nname = Office  upstairs\n"
         "rate." + kRemote + " = 90 85\n"
         "[station]\nmac = " + kRemote + "\nkind = 2\ntei = 3\nnid = 0A0B0C0D0E0F07\ncco = " + kCco +
         "\nfirmware = V0.2.0.9RD100-EU-2_3_1\nname = Garage\n"
         "tones = " + kRemoteTones + "\n";
}

// The values of a "V*N ..." run list.
std::vector<int> Runs(const std::string& text) {
  std::vector<int> out;
  std::istringstream in(text);
  std::string run;
  // Tokens are split on whitespace. For example, "10*300 0*55" yields 300 tens and then 55 zeros,
  // and a token without '*', such as "7", counts once.
  while (in >> run) {
    const size_t star = run.find('*');
    // std::stoi throws on a token that does not start with a number, and gtest reports that
    // exception as a test failure.
    const int v = std::stoi(run.substr(0, star));
    const int n = star == std::string::npos ? 1 : std::stoi(run.substr(star + 1));
    out.insert(out.end(), static_cast<size_t>(n), v);
  }
  return out;
}

// std::getline adds no empty last element after a final newline, so "a\nb\n" gives two lines. The
// counts below therefore equal the number of printed lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

using simproc::Outcome;

// Fixture over RavctlSimTest, whose sim_ and dir_ these helpers use. Each test calls Start before
// running ravctl, so that the simulator and its state exist.
class RavctlNetwork : public RavctlSimTest {
 protected:

  void Start(const std::string& config = Config()) {
    std::string err;
    // An ASSERT here returns only from Start; the calling test records the failure and goes on.
    ASSERT_TRUE(sim_.Start(config, {}, &err)) << err;
  }

  // argv[0] is run with the rest; stdin empty, output captured.
  Outcome Run(std::vector<std::string> argv, const std::string& out_path = "") {
    // Output goes to dir_/out unless out_path names another file. The dot test uses this to keep
    // the graph on disk for the dot run.
    return simproc::RunCaptured(std::move(argv), out_path.empty() ? dir_ + "/out" : out_path, dir_ + "/err");
  }

  Outcome Ravctl(std::vector<std::string> args) {
    // Puts the binary path from $RAVCTL in front, so callers pass only ravctl's own arguments.
    args.insert(args.begin(), getenv("RAVCTL"));
    const Outcome r = Run(args);
    KeepJson(args, r.out);
    return r;
  }

  Json RavctlJson(std::vector<std::string> args) {
    // --json goes last, after any options the caller gave.
    args.push_back("--json");
    const Outcome r = Ravctl(args);
    // This is EXPECT rather than ASSERT, so a nonzero exit still gets its output parsed and shown.
    EXPECT_EQ(r.status, 0) << r.err;
    return Parse(r.out);
  }

  static Json Parse(const std::string& text) {
    Json j;
    std::string why;
    // On a parse failure the message carries both the reason and the whole text, which makes
    // mangled or partial output visible.
    EXPECT_TRUE(ravctl::ParseJson(text, &j, &why)) << why << "\n" << text;
    return j;
  }

  // The simulator's station of that MAC.
  Json SimStation(const char* mac) {
    // The simulator's state is read fresh on each call, so a check made after a ravctl command
    // sees that command's writes.
    const Json state = Parse(sim_.State());
    for (const Json& st : state.value("stations", Json::array()))
      if (st.value("mac", "") == mac) return st;
    // The failure is recorded and an empty object is returned in place of a station.
    ADD_FAILURE() << "no station " << mac << " in the state";
    return Json::object();
  }
  std::string ParamHex(const char* mac, int id) {
    // The parameter id is looked up as decimal text under "params"; a missing "hex" gives an empty
    // string.
    std::string hex = SimStation(mac)["params"][std::to_string(id)].value("hex", "");
    // The hex is uppercased so it compares directly with the key text that ravctl prints, as the
    // key tests do.
    for (char& c : hex) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return hex;
  }

};

// The rate pair of a link between a and b, turned to read a -> b.
std::pair<int, int> Rates(const Json& links, const std::string& a, const std::string& b) {
  // Links arrive as from/to with tx and rx. A link listed b -> a is swapped, so first is always
  // a's transmit rate. For example, a link from the CCo to the local station with tx 150 and rx
  // 180 gives Rates(links, local, cco) = {180, 150}.
  for (const Json& l : links) {
    const std::string from = l.value("from", ""), to = l.value("to", "");
    const Json& r = l["rates"];
    if (from == a && to == b) return {r["tx_mbps"].get<int>(), r["rx_mbps"].get<int>()};
    if (from == b && to == a) return {r["rx_mbps"].get<int>(), r["tx_mbps"].get<int>()};
  }
  // No configured rate is negative, so {-1, -1} for a missing link makes any equality check
  // against a real pair fail.
  return {-1, -1};
}

TEST_F(RavctlNetwork, NetworkListsEveryStationWithRolesAndBothRates) {
  Start();
  const Json doc = RavctlJson({"network", "--time", "500"});
  ASSERT_EQ(doc["networks"].size(), 1u) << doc.dump();
  const Json& net = doc["networks"][0];
  EXPECT_EQ(net["adapter"].value("name", ""), netns::host_if());
  EXPECT_EQ(net["adapter"]["index"].get<int>(), 1);
  struct Want {
    const char* mac;
    const char* role;
    int tei;
    const char* name;
    const char* model;
  };
  const Want wants[] = {
      {kLocal, "local", 1, "Desk", "RD200v2"},
      {kCco, "cco", 2, "Office  upstairs", "RD400v2"},
      {kRemote, "remote", 3, "Garage", "RD100"},
  };
  ASSERT_EQ(net["stations"].size(), 3u) << net.dump();
  for (const Want& w : wants) {
    SCOPED_TRACE(w.mac);
    const Json* found = nullptr;
    // Stations are matched by MAC rather than by position; only the firmware check below relies on
    // the local station being first.
    for (const Json& st : net["stations"])
      if (st.value("station", "") == w.mac) found = &st;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value("role", ""), w.role);
    EXPECT_EQ(found->value("tei", 0), w.tei);
    EXPECT_EQ(found->value("name", ""), w.name) << "inner spaces kept";
    EXPECT_EQ(found->value("model", ""), w.model);
    EXPECT_TRUE(found->value("answering", false));
    EXPECT_EQ(found->value("status", ""), "ok");
    EXPECT_TRUE((*found)["error"].is_null());
    EXPECT_EQ(found->value("cco", ""), kCco);
  }
  // Index 0 is taken to be the local station, the only one whose firmware is checked.
  EXPECT_EQ(net["stations"][0].value("firmware", ""), kLocalFirmware);
  // Each configured pair, both directions, whichever end reported it.
  struct Pair {
    const char *a, *b;
    int tx, rx;
  };
  // These are the values from Config. The CCo-remote pair is configured on the CCo, and the other
  // two on the local station.
  const Pair pairs[] = {{kLocal, kCco, 180, 150}, {kLocal, kRemote, 60, 40}, {kCco, kRemote, 90, 85}};
  // Exactly three links means each pair is reported once, not once from each end.
  EXPECT_EQ(net["links"].size(), 3u) << net["links"].dump();
  for (const Pair& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + " - " + p.b);
    EXPECT_EQ(Rates(net["links"], p.a, p.b), std::make_pair(p.tx, p.rx));
  }

  // The text form names the same stations and rates.
  const Outcome text = Ravctl({"network", "--time", "500"});
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* s : {kLocal, kCco, kRemote, "Office  upstairs", "180", "150", "85"})
    EXPECT_NE(text.out.find(s), std::string::npos) << s << "\n" << text.out;

  // --adapter by name; an adapter that does not exist is a usage error.
  const Json by_name = RavctlJson({"network", "--adapter", netns::host_if(), "--time", "500"});
  EXPECT_EQ(by_name["networks"][0]["stations"].size(), 3u);
  const Outcome no_such = Ravctl({"network", "--adapter", "nosuch0", "--json"});
  // A usage error gives exit 2 both as the process status and in the "exit" field of the JSON
  // still printed on stdout.
  EXPECT_EQ(no_such.status, 2) << no_such.err;
  EXPECT_EQ(Parse(no_such.out).value("exit", -1), 2);

  // rates STATION: the same numbers, turned to the station's view.
  const Json rates = RavctlJson({"rates", kRemote, "--time", "500"});
  ASSERT_EQ(rates["links"].size(), 2u) << rates.dump();
  for (const Json& r : rates["links"]) {
    EXPECT_EQ(r.value("from", ""), kRemote);
    const std::string peer = r.value("to", "");
    // Seen from the remote: local -> remote 60/40 becomes tx 40 / rx 60, and CCo -> remote 90/85
    // becomes 85/90.
    EXPECT_EQ(std::make_pair(r["rates"]["tx_mbps"].get<int>(), r["rates"]["rx_mbps"].get<int>()),
              peer == kLocal ? std::make_pair(40, 60) : std::make_pair(85, 90))
        << peer;
  }
}

TEST_F(RavctlNetwork, AStationThatAnswersOnlyPartIsNotShownHealthy) {
  // The remote station (the last one configured) ignores network-information requests.
  Start(Config() + "answer.0xA028 = ignore\n");
  const Json doc = RavctlJson({"network", "--time", "500"});
  const Json* remote = nullptr;
  for (const Json& st : doc["networks"][0]["stations"])
    if (st.value("station", "") == kRemote) remote = &st;
  ASSERT_NE(remote, nullptr) << doc.dump();
  EXPECT_EQ(remote->value("status", ""), "partial") << remote->dump();
  EXPECT_TRUE((*remote)["tei"].is_null()) << "not read is null, never 0";
  EXPECT_TRUE((*remote)["snid"].is_null());
  EXPECT_NE(remote->value("error", "").find("network information"), std::string::npos) << remote->dump();
  // discover, info, network and rates say the same things under the same keys.
  const Json found = RavctlJson({"discover", "--time", "500"});
  const Json info = RavctlJson({"info", kLocal});
  const Json rates = RavctlJson({"rates", kLocal, "--time", "500"});
  const Json& net = doc["networks"][0];
  for (const Json& s : found["stations"]) {
    // The adapter object must be identical in every command's output, not just equal in name.
    EXPECT_EQ(s["adapter"], net["adapter"]) << s.dump();
    if (s.value("station", "") == kLocal) {
      EXPECT_TRUE(s.value("attached", false));
    }
  }
  EXPECT_EQ(info["adapter"], net["adapter"]);
  for (const Json& st : net["stations"])
    if (st.value("station", "") == kLocal) {
      EXPECT_EQ(st["role"], info["role"]);
      EXPECT_EQ(st["attached"], info["attached"]);
      EXPECT_EQ(st["cco"], info["networks"][0]["cco"]);
      EXPECT_EQ(st["tei"], info["networks"][0]["tei"]);
    }
  for (const Json& l : rates["links"]) {
    bool same = false;
    for (const Json& n : net["links"]) {
      // A rates link counts as the same either with equal endpoints and rates, or with the
      // endpoints reversed and tx and rx swapped.
      const Json turned = {{"tx_mbps", n["rates"]["rx_mbps"]}, {"rx_mbps", n["rates"]["tx_mbps"]}};
      same = same || (n["from"] == l["from"] && n["to"] == l["to"] && n["rates"] == l["rates"]) ||
             (n["from"] == l["to"] && n["to"] == l["from"] && turned == l["rates"]);
    }
    EXPECT_TRUE(same) << l.dump() << " not in " << net["links"].dump();
  }
}

TEST_F(RavctlNetwork, DotOutputIsDrawnByGraphviz) {
  // The test is skipped rather than failed when graphviz is not installed.
  if (access("/usr/bin/dot", X_OK) != 0) GTEST_SKIP() << "graphviz (dot) not installed";
  Start();
  const std::string dot_file = dir_ + "/net.dot";
  // stdout is written to net.dot, so the same file can be fed to dot below.
  const Outcome r = Run({getenv("RAVCTL"), "network", "--dot", "--time", "500"}, dot_file);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* s : {kLocal, kCco, kRemote, "TX 180 / RX 150 Mbit/s", "TX 90 / RX 85 Mbit/s"})
    EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
  const Outcome svg = Run({"dot", "-Tsvg", dot_file});
  ASSERT_EQ(svg.status, 0) << svg.err;
  // An empty stderr means dot raised no warnings about the graph.
  EXPECT_TRUE(svg.err.empty()) << svg.err;
  EXPECT_NE(svg.out.find("<svg"), std::string::npos);
  EXPECT_NE(svg.out.find("Garage"), std::string::npos);
  EXPECT_NE(svg.out.find("TX 60 / RX 40 Mbit/s"), std::string::npos);
  // --dot and --json together are a usage error.
  EXPECT_EQ(Ravctl({"network", "--dot", "--json"}).status, 2);
}

TEST_F(RavctlNetwork, TonemapCsvHasOneRowPerCarrierWithTheConfiguredValues) {
  Start();
  struct Case {
    const char* station;
    const char* peer;  // nullptr: the station's own map
    const char* runs;
  };
  // The remote's own map is checked, plus the local station's map towards the CCo selected with
  // --peer.
  const Case cases[] = {{kRemote, nullptr, kRemoteTones}, {kLocal, kCco, "6*1155"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.station) + (c.peer ? std::string(" -> ") + c.peer : ""));
    std::vector<std::string> args = {"tonemap", c.station, "--csv"};
    if (c.peer != nullptr) args.insert(args.end(), {"--peer", c.peer});
    const Outcome r = Ravctl(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    const std::vector<int> want = Runs(c.runs);
    ASSERT_EQ(want.size(), 1155u);
    // A header plus 1155 rows gives 1156 lines.
    ASSERT_EQ(lines.size(), 1 + want.size()) << "a header, then one row per carrier";
    EXPECT_EQ(lines[0], "carrier,frequency_mhz,value");
    for (size_t i = 0; i < want.size(); ++i) {
      unsigned idx = 0, value = 0;
      double mhz = 0;
      ASSERT_EQ(std::sscanf(lines[i + 1].c_str(), "%u,%lf,%u", &idx, &mhz, &value), 3) << lines[i + 1];
      ASSERT_EQ(idx, i);
      // Carrier 74 of the 24.414 kHz grid is the first: 1.8066 MHz.
      ASSERT_NEAR(mhz, (74.0 + static_cast<double>(i)) * 100.0 / 4096.0, 0.0001) << lines[i + 1];
      ASSERT_EQ(static_cast<int>(value), want[i]) << "carrier " << i;
    }
  }
  const Json j = RavctlJson({"tonemap", kRemote});
  ASSERT_EQ(j["carriers"].size(), 1155u);
  // Index 299 is the last of the 300 tens, 300 is the first of the 55 zeros, and 1154 is the last
  // of the fours.
  EXPECT_EQ(j["carriers"][299].get<int>(), 10);
  EXPECT_EQ(j["carriers"][300].get<int>(), 0);
  EXPECT_EQ(j["carriers"][1154].get<int>(), 4);
  EXPECT_EQ(Ravctl({"tonemap", kRemote, "--csv", "--json"}).status, 2);
  // The text form gives runs of equal values.
  const Outcome text = Ravctl({"tonemap", kRemote});
  ASSERT_EQ(text.status, 0) << text.err;
  // The 55 zeros cover carriers 300 through 354, printed as one run.
  EXPECT_NE(text.out.find("300-354"), std::string::npos) << text.out;
}

TEST_F(RavctlNetwork, MonitorShowsAConfiguredRateStep) {
  // The local-CCo pair steps from 180/150 to 200/170 three seconds after the
  // start: the first line comes after about one second of discovery, the
  // third six seconds later.
  Start(Config(std::string("rate_step.") + kCco + " = 3000 200 170\n"));
  // With --interval 3 the three lines fall at about 1, 4 and 7 s, so only the first comes before
  // the step at 3 s.
  const Outcome r = Ravctl({"monitor", "--count", "3", "--interval", "3", "--time", "500", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  std::vector<std::pair<int, int>> seen;
  double last = -1;
  for (const std::string& line : lines) {
    const Json j = Parse(line);
    // elapsed_s must increase strictly from line to line.
    EXPECT_GT(j.value("elapsed_s", -1.0), last);
    last = j.value("elapsed_s", -1.0);
    EXPECT_EQ(j["not_answering"].size(), 0u);
    EXPECT_EQ(Rates(j["links"], kCco, kRemote), std::make_pair(90, 85)) << "the other links stay";
    seen.push_back(Rates(j["links"], kLocal, kCco));
  }
  EXPECT_EQ(seen.front(), std::make_pair(180, 150));
  EXPECT_EQ(seen.back(), std::make_pair(200, 170));
  // The middle line may show either pair, so timing jitter around the step cannot fail the test.
  for (const auto& s : seen)
    EXPECT_TRUE(s == std::make_pair(180, 150) || s == std::make_pair(200, 170)) << s.first << "/" << s.second;

  // STATION narrows the lines to its links; the text form names stations.
  const Outcome one = Ravctl({"monitor", kRemote, "--count", "1", "--time", "500"});
  ASSERT_EQ(one.status, 0) << one.err;
  // A table: the header, then one row per link of STATION (to the CCo and to
  // the local station), each naming it.
  const std::vector<std::string> rows = Lines(one.out);
  // A header plus the remote's two links.
  ASSERT_EQ(rows.size(), 3u) << one.out;
  EXPECT_EQ(rows[0].rfind("TIME", 0), 0u) << one.out;
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_NE(rows[i].find("Garage"), std::string::npos) << rows[i];
    // No row may name both Desk and Office, since the local-CCo link is not one of the remote's
    // links.
    EXPECT_FALSE(rows[i].find("Desk") != std::string::npos && rows[i].find("Office") != std::string::npos) << rows[i];
  }
  EXPECT_NE(one.out.find("Garage"), std::string::npos) << one.out;
  EXPECT_EQ(one.out.find("Desk -> Office"), std::string::npos) << one.out;
}

TEST_F(RavctlNetwork, MonitorNamesAStationThatStopsReportingAndGoesOn) {
  // The remote station leaves every rate request unanswered.
  Start(std::string("fault = ignore rate=1 mmtype=0x6048 station=") + kRemote + "\n" + Config());
  const Outcome r = Ravctl({"monitor", "--count", "2", "--interval", "0.5", "--time", "500", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  for (const std::string& line : lines) {
    const Json j = Parse(line);
    // Exactly one station is listed as not answering, in each of the two lines.
    ASSERT_EQ(j["not_answering"].size(), 1u) << line;
    EXPECT_EQ(j["not_answering"][0].get<std::string>(), kRemote);
    // Its links are still known from the other ends' reports.
    EXPECT_EQ(Rates(j["links"], kLocal, kRemote), std::make_pair(60, 40)) << line;
    EXPECT_EQ(Rates(j["links"], kLocal, kCco), std::make_pair(180, 150)) << line;
  }
}

TEST_F(RavctlNetwork, MonitorEndsCleanlyOnCtrlC) {
  Start();
  const std::string out = dir_ + "/monitor.out";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // stdin reads /dev/null, stderr is discarded, and stdout goes to a file that the test polls.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv = {getenv("RAVCTL"), "monitor", "--interval", "0.5", "--time", "500", "--json"};
  std::vector<char*> cargv;
  // The pointers point into the strings in argv, so argv must stay alive and unchanged until
  // posix_spawnp has run.
  for (std::string& a : argv) cargv.push_back(&a[0]);
  cargv.push_back(nullptr);
  pid_t pid = 0;
  // environ is passed so the child inherits $RAVCTL and the rest of the test's environment.
  ASSERT_EQ(posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  // Two lines, then Ctrl-C.
  for (int i = 0; i < 200 && Lines(simproc::ReadFile(out)).size() < 2; ++i) usleep(50000);
  // SIGINT is what Ctrl-C sends.
  kill(pid, SIGINT);
  int status = 0;
  // Allows up to 100 polls of 50 ms, 5 s in all, for the child to exit.
  for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(50000);
  // Once the loop has reaped the child, this call returns -1 rather than 0, so only a child that
  // is still running reaches the kill. status keeps the value from the reaping call.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "monitor did not end within 5 s of Ctrl-C";
  }
  // Dying from the signal counts as a failure: monitor must handle SIGINT and exit normally.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = simproc::ReadFile(out);
  ASSERT_FALSE(text.empty());
  // A last byte of '\n' shows the output stopped between lines.
  EXPECT_EQ(text.back(), '\n') << "no half line";
  const std::vector<std::string> lines = Lines(text);
  EXPECT_GE(lines.size(), 2u);
  // Every line, including the last, must be complete JSON with all three links.
  for (const std::string& line : lines) EXPECT_EQ(Parse(line)["links"].size(), 3u) << line;
}

// Destinations of the parameter writes in a capture file, in first-seen
// order (the vendor SET_PARAM request, 0xA058, with ethertype 0x8912).
std::vector<std::string> SetParamOrder(const std::string& pcap) {
  const std::string data = simproc::ReadFile(pcap);
  std::vector<std::string> order;
  // Each record header is 16 bytes with the captured length at offset 8. u32 reads it
  // little-endian, so this parser expects a little-endian capture file.
  size_t at = 24;  // global header
  while (at + 16 <= data.size()) {
    const auto u32 = [&](size_t p) {
      return static_cast<uint32_t>(static_cast<uint8_t>(data[p])) |
             static_cast<uint32_t>(static_cast<uint8_t>(data[p + 1])) << 8 |
             static_cast<uint32_t>(static_cast<uint8_t>(data[p + 2])) << 16 |
             static_cast<uint32_t>(static_cast<uint8_t>(data[p + 3])) << 24;
    };
    const size_t len = u32(at + 8);
    const std::string f = data.substr(at + 16, len);
    at += 16 + len;
    // A frame shorter than 17 bytes cannot hold bytes 15 and 16, so it is skipped.
    if (f.size() < 17) continue;
    const auto b = [&](size_t i) { return static_cast<uint8_t>(f[i]); };
    // The ethertype is big-endian in bytes 12-13. The message type is read little-endian from
    // bytes 15-16, and byte 14 is not checked.
    if (b(12) != 0x89 || b(13) != 0x12 || (b(15) | b(16) << 8) != 0xA058) continue;
    char mac[18];
    // The destination MAC is bytes 0-5, uppercased to match the form of kLocal.
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", b(0), b(1), b(2), b(3), b(4), b(5));
    // Only the first frame to each station is recorded, so repeated frames do not change the
    // order.
    if (std::find(order.begin(), order.end(), mac) == order.end()) order.push_back(mac);
  }
  return order;
}

TEST_F(RavctlNetwork, SetNetworkPasswordWritesTheDerivedKeysRemoteFirstLocalLast) {
  Start();
  const std::string password = "Our new network";
  const Outcome nmk = Ravctl({"keys", "nmk", password});
  const Outcome nid = Ravctl({"keys", "nid", password});
  ASSERT_EQ(nmk.status, 0);
  ASSERT_EQ(nid.status, 0);
  // The NMK is the first 32 hex characters of the keys output, and the NID the first 14.
  const std::string want_nmk = nmk.out.substr(0, 32), want_nid = nid.out.substr(0, 14);
  // The identity block (parameter 75) is recorded first, to show afterwards that only parameters
  // 73 and 74 changed.
  const std::string before_local_identity = ParamHex(kLocal, 75);

  const std::string pcap = dir_ + "/keys.pcap";
  const Json doc = RavctlJson({"set-network-password", password, "--all", "--time", "500", "--pcap", pcap});
  EXPECT_EQ(doc.value("nmk", ""), want_nmk);
  EXPECT_EQ(doc.value("nid", ""), want_nid);
  // The remote goes first, then the CCo, with the local station last.
  const std::vector<std::string> order = {kRemote, kCco, kLocal};
  ASSERT_EQ(doc["written"].size(), 3u) << doc.dump();
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(doc["written"][i].value("station", ""), order[i]) << i;
    EXPECT_EQ(doc["written"][i].value("result", ""), "ok");
  }
  EXPECT_EQ(SetParamOrder(pcap), order) << "the frames on the wire, in the order sent";
  for (const char* mac : {kLocal, kCco, kRemote}) {
    SCOPED_TRACE(mac);
    EXPECT_EQ(ParamHex(mac, 74), want_nmk);
    EXPECT_EQ(ParamHex(mac, 73), want_nid);
  }
  EXPECT_EQ(ParamHex(kLocal, 75), before_local_identity) << "only the keys change";
  ASSERT_EQ(doc["after"].size(), 3u);
  for (const Json& a : doc["after"]) {
    EXPECT_TRUE(a.value("answering", false)) << a.dump();
    EXPECT_TRUE(a.value("new_key", false)) << a.dump();
  }
}

TEST_F(RavctlNetwork, SetNetworkPasswordToNamedStationsOnlyAndRefusals) {
  Start();
  const std::string old_cco = ParamHex(kCco, 74);
  const Outcome nmk = Ravctl({"keys", "nmk", "second"});
  // Named stations, in any MAC form: only they change, still remote first.
  const Json doc = RavctlJson({"set-network-password", "second", "020000000001", "02-00-00-00-00-03", "--time", "500"});
  ASSERT_EQ(doc["written"].size(), 2u);
  EXPECT_EQ(doc["written"][0].value("station", ""), kRemote);
  EXPECT_EQ(doc["written"][1].value("station", ""), kLocal);
  EXPECT_EQ(ParamHex(kRemote, 74), nmk.out.substr(0, 32));
  EXPECT_EQ(ParamHex(kCco, 74), old_cco) << "the CCo was not named";

  // Nothing is written unless every named station answers; bad input is a
  // usage error.
  const std::string kept = ParamHex(kCco, 74);
  struct Refusal {
    std::vector<std::string> args;
    int status;
  };
  // The absent station is refused with 3. A missing station list, an empty password, a
  // 65-character password, stations named alongside --all, and a malformed MAC each give 2.
  const Refusal refusals[] = {
      {{"set-network-password", "third", kCco, kAbsent, "--time", "300"}, 3},
      {{"set-network-password", "third"}, 2},
      {{"set-network-password", "", "--all"}, 2},
      {{"set-network-password", std::string(65, 'x'), "--all"}, 2},
      {{"set-network-password", "third", kCco, "--all"}, 2},
      {{"set-network-password", "third", "not-a-mac"}, 2},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.args.size() > 2 ? r.args[2] : r.args[1]);
    std::vector<std::string> args = r.args;
    args.push_back("--json");
    const Outcome out = Ravctl(args);
    EXPECT_EQ(out.status, r.status) << out.err;
    const Json j = Parse(out.out);
    EXPECT_EQ(j.value("result", ""), "error");
    EXPECT_EQ(j.value("exit", -1), r.status);
    // The CCo's key stays unchanged after every refused command.
    EXPECT_EQ(ParamHex(kCco, 74), kept);
  }
}

TEST_F(RavctlNetwork, SetNetworkPasswordGoesOnPastAStationThatRefusesAndSaysWhereTheKeyIs) {
  // Given as extra_local, the option applies to the local station, which then refuses parameter
  // 74.
  Start(Config("refuse_set = 74\n"));
  const std::string old_local = ParamHex(kLocal, 74);
  const Outcome nmk = Ravctl({"keys", "nmk", "partial"});
  const Outcome r = Ravctl({"set-network-password", "partial", "--all", "--time", "500", "--json"});
  EXPECT_EQ(r.status, 1) << r.err;
  const Json j = Parse(r.out);
  EXPECT_EQ(j.value("result", ""), "error");
  // The remote and the CCo are written before the local station's refusal, so the key is reported
  // as present on them; the exit status is 1.
  EXPECT_EQ(j.value("error", ""), std::string("the new key is on ") + kRemote + ", " + kCco + "; not on " + kLocal);
  EXPECT_NE(r.err.find(std::string(kLocal) + " refused it"), std::string::npos) << r.err;
  EXPECT_EQ(ParamHex(kRemote, 74), nmk.out.substr(0, 32));
  EXPECT_EQ(ParamHex(kCco, 74), nmk.out.substr(0, 32));
  EXPECT_EQ(ParamHex(kLocal, 74), old_local);
}

TEST_F(RavctlNetwork, LedChangesOnlyTheLedBits) {
  Start();
  const std::string identity = ParamHex(kLocal, 75), nmk = ParamHex(kLocal, 74);
  struct Case {
    const char* state;
    uint32_t word;  // the option word afterwards, from kLocalLed
  };
  // On clears bits 21 and 22; off clears 21 and sets 22; bits 0 and 2 stay.
  const Case cases[] = {{"on", 0x00000005}, {"off", 0x00400005}, {"on", 0x00000005}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    // The bare MAC form is accepted here as well.
    const Json j = RavctlJson({"led", "020000000001", c.state});
    EXPECT_EQ(j.value("led", false), std::string(c.state) == "on");
    // Parameter 122 is compared as a number, the whole option word.
    EXPECT_EQ(SimStation(kLocal)["params"]["122"].value("value", 0u), c.word);
    const Json info = RavctlJson({"info", kLocal});
    EXPECT_EQ(info.value("led", false), std::string(c.state) == "on") << info.dump();
  }
  EXPECT_EQ(ParamHex(kLocal, 75), identity);
  EXPECT_EQ(ParamHex(kLocal, 74), nmk);
  const Outcome bad = Ravctl({"led", kLocal, "blink"});
  // An unknown state such as "blink" is a usage error, 2.
  EXPECT_EQ(bad.status, 2) << bad.err;
  const Outcome absent = Ravctl({"led", kAbsent, "on", "--json"});
  EXPECT_EQ(absent.status, 3) << absent.err;
  EXPECT_EQ(Parse(absent.out).value("exit", -1), 3);
  // A station that does not answer gives exit 3, with this exact message in the JSON.
  EXPECT_EQ(Parse(absent.out).value("error", ""), "no such station 02:00:00:00:00:99 (it does not answer a discovery)");
}

// The device name of bytes 40-63 of an identity block in hex.
std::string NameHex(const std::string& name) {
  std::string hex;
  char b[3];
  for (size_t i = 0; i < 24; ++i) {
    std::snprintf(b, sizeof b, "%02X", i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    hex += b;
  }
  return hex;
}

TEST_F(RavctlNetwork, RenameChangesOnlyTheName) {
  Start();
  const std::string before = ParamHex(kCco, 75), led = ParamHex(kCco, 122), nmk = ParamHex(kCco, 74);
  // 128 hex digits is a 64-byte block; the first 80 digits are the 40 bytes before the name.
  ASSERT_EQ(before.size(), 128u);
  struct Case {
    std::string name;
    int status;
  };
  const Case cases[] = {
      {"Living  room 2", 0},                  // inner spaces kept
      {"Twenty-four characters!", 0},         // 23
      {"Exactly twenty-four char", 0},        // 24, no terminating zero
      {"Twenty-five characters...", 2},       // 25: refused, nothing sent
      {"Trailing ", 2},                       // would read back without the space
      {std::string("Tab\there"), 2},
      {"", 0},                                // clears the name
  };
  // This is the current name field, which only successful renames change.
  std::string current = before.substr(80);
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.name + "'");
    const Outcome r = Ravctl({"rename", kCco, c.name});
    EXPECT_EQ(r.status, c.status) << r.err;
    // Only successful renames update the expected field.
    if (c.status == 0) current = NameHex(c.name);
    // The length message is checked only for the refusals that are too long.
    if (c.status == 2 && c.name.size() > 24) {
      EXPECT_NE(r.err.find("at most 24 characters"), std::string::npos) << r.err;
    }
    const std::string now = ParamHex(kCco, 75);
    EXPECT_EQ(now.substr(0, 80), before.substr(0, 80)) << "the firmware text is kept byte for byte";
    // After a refused rename the name field must equal that of the last successful one.
    EXPECT_EQ(now.substr(80), current);
    if (c.status == 0 && !c.name.empty()) {
      // device_name is compared only for a name that is not empty.
      EXPECT_EQ(SimStation(kCco).value("device_name", ""), c.name);
    }
  }
  EXPECT_EQ(ParamHex(kCco, 122), led);
  EXPECT_EQ(ParamHex(kCco, 74), nmk);
}

TEST_F(RavctlNetwork, StatsShowLinkAndTr069Counters) {
  Start();
  const Json j = RavctlJson({"stats", kLocal, "--peer", kCco});
  ASSERT_EQ(j["links"].size(), 1u) << j.dump();
  EXPECT_EQ(j["links"][0].value("from", ""), kLocal);
  EXPECT_EQ(j["links"][0].value("to", ""), kCco);
  EXPECT_TRUE(j["links"][0]["transmit"].is_object()) << j.dump();
  EXPECT_TRUE(j["links"][0]["receive"].is_object()) << j.dump();
  ASSERT_TRUE(j["tr069"].is_object()) << j.dump();
  // Exactly 20 TR-069 counters are expected.
  EXPECT_EQ(j["tr069"].size(), 20u);
  // Counters in one style everywhere.
  for (const char* name : {"bytes_sent", "unknown_proto_packets_received", "mpdu_tx_ack"})
    EXPECT_TRUE(j["tr069"].contains(name)) << name << " " << j["tr069"].dump();
  EXPECT_TRUE(j["links"][0]["transmit"].contains("segments_ok"));
  // Without --peer: every station it has a rate to.
  const Json all = RavctlJson({"stats", kLocal, "--time", "500"});
  // The local station has rates to the CCo and to the remote, so there are two links.
  EXPECT_EQ(all["links"].size(), 2u) << all.dump();
  const Outcome bad = Ravctl({"stats", kLocal, "--peer", "xyz"});
  EXPECT_EQ(bad.status, 2) << bad.err;
  // A MAC that is no station of the network gives no counters of zero.
  const Outcome stranger = Ravctl({"stats", kLocal, "--peer", kAbsent, "--time", "500", "--json"});
  EXPECT_EQ(stranger.status, 2) << stranger.err;
  EXPECT_NE(stranger.err.find("--peer 02:00:00:00:00:99 is no other station of the network of 02:00:00:00:00:01; the "
                              "stations are: "),
            std::string::npos)
      << stranger.err;
  // Nothing on stdout contains a "links" key, so no zero counters are printed.
  EXPECT_EQ(stranger.out.find("\"links\""), std::string::npos) << stranger.out;
}

}  // namespace
