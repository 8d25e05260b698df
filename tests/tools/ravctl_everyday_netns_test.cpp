// SPDX-License-Identifier: BSD-3-Clause
// ravctl's everyday tasks and conventions end to end, against the station
// simulator inside scripts/netns-run.sh: factory reset, password checks,
// identify, dry runs, stations by name, adapters by index, quiet output,
// suggestions, and error confirmations in words.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_text.h"
#include "station/packages.h"
#include "support/package_maker.h"
#include "support/sim_process.h"
#include "tools/ravctl_fixture.h"

namespace {

using ravctl::Json;
using simproc::Outcome;

// Three stations; the two kitchens have names that differ only in case, which the name lookup
// cases rely on.
const char kHall[] = "02:00:00:00:00:01";
const char kKitchen[] = "02:00:00:00:00:02";
const char kKitchen2[] = "02:00:00:00:00:03";
// Every station has this device password, and Ravctl passes it on each run.
const char kDpw[] = "everyday device password";
const char kNetworkPassword[] = "everyday home network";
const char kFactoryNmk[] = "0102030405060708090A0B0C0D0E0F10";
const char kFactoryNid[] = "A1A2A3A4A5A6A7";
// The current option word differs from the factory one, so parameter 122 shows whether a reset or
// a restore took effect.
const uint32_t kLed = 0x00A00010;         // on, other bits set around the LED bits
const uint32_t kFactoryLed = 0x00400000;  // off

// ASCII upper case; the cast to unsigned char keeps toupper defined for bytes above 127.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

class RavctlEveryday : public RavctlSimTest {
 protected:
  // The network key is derived first because each station's config embeds it; the simulator starts
  // after, so every test begins with all three stations on that key.
  void SetUp() override {
    RavctlSimTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The network key the stations use, as the tool derives it.
    const Outcome nmk = Ravctl({"keys", "nmk", kNetworkPassword});
    ASSERT_EQ(nmk.status, 0) << nmk.err;
    // Only the first 32 characters are kept, the 16-byte key in hex; whatever follows on the
    // output is dropped.
    nmk_ = nmk.out.substr(0, 32);
    std::string err;
    ASSERT_TRUE(sim_.Start(Config(), {}, &err)) << err;
  }

  // One [station] block of the simulator's config; current and factory_* values differ everywhere,
  // so a test can tell which set a station holds.
  std::string Station(const char* mac, const char* kind, const char* name) {
    return std::string("[station]\nmac = ") + mac + "\nkind = " + kind + "\nmmv = 1\npassword = " + kDpw +
           "\nname = " + name + "\nnmk = " + nmk_ + "\nnid = 11223344556607\nled = " + std::to_string(kLed) +
           "\nfactory_nmk = " + kFactoryNmk + "\nfactory_nid = " + kFactoryNid +
           "\nfactory_led = " + std::to_string(kFactoryLed) + "\nfactory_name = Powerline\n"
           "firmware = V0.2.0.5RD200v2-NA-SIM\n";
  }
  std::string Config() {
    // Hall comes first, so its objects come first in the simulator's state JSON.
    return Station(kHall, "1", "Hall") + Station(kKitchen, "2", "Kitchen") + Station(kKitchen2, "2", "kitchen");
  }

  Outcome Ravctl(const std::vector<std::string>& args) {
    // The device password goes before the test's own arguments on every run.
    std::vector<std::string> argv = {getenv("RAVCTL"), "--password", kDpw};
    argv.insert(argv.end(), args.begin(), args.end());
    // Standard input is empty, so ravctl sees no terminal to ask a question on.
    const Outcome r = simproc::RunCaptured(argv, dir_ + "/out", dir_ + "/err");
    KeepJson(args, r.out);
    return r;
  }
  Json Doc(const Outcome& r) {
    Json j;
    std::string why;
    // A parse failure is recorded but the empty Json is still returned, so the test carries on and
    // its later checks fail too.
    EXPECT_TRUE(ravctl::ParseJson(r.out, &j, &why)) << why << "\n" << r.out;
    return j;
  }
  // A parameter of a station as the simulator holds it, in upper-case hex.
  std::string Param(const char* mac, unsigned id) {
    const std::string p = simproc::StationParam(sim_.State(), mac, id);
    const size_t h = p.find("\"hex\":\"");
    // The text between "hex":" and the next quote, upper-cased to compare with kFactoryNmk and
    // Upper(nmk_); a parameter without hex gives "".
    return h == std::string::npos ? "" : Upper(p.substr(h + 7, p.find('"', h + 7) - h - 7));
  }
  // Every request the simulator was sent: discoveries and each station's.
  uint64_t Requests() {
    // One state dump serves every counter, so they all come from the same moment.
    const std::string state = sim_.State();
    uint64_t n = simproc::GlobalCounter(state, "discovery_requests");
    for (const char* mac : {kHall, kKitchen, kKitchen2}) n += simproc::StationCounter(state, mac, "requests");
    return n;
  }

  std::string nmk_;
};

TEST_F(RavctlEveryday, FactoryResetBringsTheFactoryValuesAfterABackup) {
  const std::string backup = dir_ + "/hall.json";
  // Nobody to ask (standard input is no terminal) and no --yes: nothing sent.
  const uint64_t before = Requests();
  Outcome r = Ravctl({"factory-reset", kHall, "--backup", backup});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("give --yes"), std::string::npos) << r.err;
  EXPECT_EQ(Requests(), before);

  r = Ravctl({"factory-reset", kHall, "--yes", "--backup", backup, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Doc(r).value("backup", ""), backup);
  // Parameter 74 holds the NMK and 73 the NID; after the reset both carry the config's factory
  // values, as do the option word and the name.
  EXPECT_EQ(Param(kHall, 74), kFactoryNmk);
  EXPECT_EQ(Param(kHall, 73), kFactoryNid);
  EXPECT_NE(simproc::StationParam(sim_.State(), kHall, 122).find("\"value\":" + std::to_string(kFactoryLed)),
            std::string::npos);
  EXPECT_NE(simproc::StationObject(sim_.State(), kHall).find("\"device_name\":\"Powerline\""), std::string::npos);
  // Exactly one reset: the refused first run did not reset.
  EXPECT_EQ(simproc::StationCounter(sim_.State(), kHall, "factory_resets"), 1u);
  // The backup brings the settings back.
  r = Ravctl({"restore", kHall, backup});
  ASSERT_EQ(r.status, 0) << r.err;
  // Upper() because nmk_ is kept as the tool printed it.
  EXPECT_EQ(Param(kHall, 74), Upper(nmk_));
  EXPECT_NE(simproc::StationObject(sim_.State(), kHall).find("\"device_name\":\"Hall\""), std::string::npos);
}

TEST_F(RavctlEveryday, CheckPasswordRightAndWrongOfBothKinds) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* key;
    bool matches;
  } cases[] = {
      {{"--device", kDpw}, 0, "device_password", true},
      {{"--device", "not the device password"}, 1, "device_password", false},
      {{"--network", kNetworkPassword}, 0, "network_password", true},
      {{"--network", "not the network password"}, 1, "network_password", false},
  };
  // Snapshots taken before any check, to show afterwards that no check changed them.
  const std::string nmk = Param(kKitchen, 74), options = Param(kKitchen, 122);
  for (const Case& c : cases) {
    std::vector<std::string> args = {"check-password", kKitchen, "--mmv", "1", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = Ravctl(args);
    // Status 0 on a match and 1 on a mismatch; both print a JSON boolean under the password kind's
    // key.
    EXPECT_EQ(r.status, c.status) << c.args[1] << ": " << r.err;
    const Json j = Doc(r);
    ASSERT_TRUE(j[c.key].is_boolean()) << r.out;
    EXPECT_EQ(j[c.key].get<bool>(), c.matches) << c.args[1];
  }
  EXPECT_EQ(Param(kKitchen, 74), nmk);
  EXPECT_EQ(Param(kKitchen, 122), options);
  EXPECT_EQ(simproc::StationCounter(sim_.State(), kKitchen, "set_param"), 0u) << "a check changes nothing";
}

TEST_F(RavctlEveryday, IdentifyLeavesTheOptionWordAsItWas) {
  const std::string before = simproc::StationParam(sim_.State(), kHall, 122);
  // --seconds 1 keeps the identify run short.
  const Outcome r = Ravctl({"identify", kHall, "--seconds", "1", "--mmv", "1", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Doc(r).value("options", 0u), kLed);
  EXPECT_EQ(simproc::StationParam(sim_.State(), kHall, 122), before);
  // Toggled, back, and written back once more.
  EXPECT_EQ(simproc::StationCounter(sim_.State(), kHall, "set_param"), 3u);
}

TEST_F(RavctlEveryday, DryRunsSendNothing) {
  // Dereferenced unchecked, so RD200v2 for NA must be in the package list.
  const station::Package& p = *station::findPackage("RD200v2", "NA");
  const std::string kvr = dir_ + "/" + p.archive;
  ASSERT_TRUE(testpkg::writeArchive(kvr, testpkg::Format::SevenZip, testpkg::goodEntries(p)));
  const std::string backup = dir_ + "/b.json";
  // The backup is taken before the loop, outside the counted windows.
  ASSERT_EQ(Ravctl({"backup", kHall, backup, "--mmv", "1"}).status, 0);
  const std::string nmk = Param(kHall, 74);
  const std::vector<std::vector<std::string>> lines = {
      {"upgrade", kHall, kKitchen, "--package", kvr, "--dry-run"},
      {"restore", kKitchen, backup, "--force", "--dry-run"},
      {"set-network-password", "another network", kHall, kKitchen, "--dry-run"},
      {"set-network-password", "another network", "--all", "--dry-run"},
      {"factory-reset", kHall, "--dry-run"},
  };
  for (const std::vector<std::string>& line : lines) {
    const uint64_t before = Requests();
    Outcome r = Ravctl(line);
    EXPECT_EQ(r.status, 0) << line[0] << ": " << r.err;
    // A prefix test: the text run must begin with the dry-run header.
    EXPECT_EQ(r.out.rfind("Dry run, nothing sent. Would send:\n", 0), 0u) << r.out;
    std::vector<std::string> json = line;
    json.push_back("--json");
    r = Ravctl(json);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Doc(r).value("dry_run", false)) << r.out;
    // before is taken once per line, so this covers both the text and the JSON run.
    EXPECT_EQ(Requests(), before) << line[0] << ": the simulator's request counters stay";
  }
  EXPECT_EQ(Param(kHall, 74), nmk);
  EXPECT_EQ(simproc::StationCounter(sim_.State(), kHall, "factory_resets"), 0u);
}

TEST_F(RavctlEveryday, StationsByNameAdaptersByIndexQuietAndSuggestions) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // part of standard error; empty: none at all
  } cases[] = {
      {{"info", "hall", "--adapter", "1", "-q"}, 0, ""},
      {{"info", "Kitchen", "--adapter", "1", "-q"}, 0, ""},
      {{"info", "KITCHEN"}, 2,
       "'KITCHEN' names 2 stations: 02:00:00:00:00:02 (Kitchen), 02:00:00:00:00:03 (kitchen); give the MAC address"},
      {{"info", "cellar"}, 2, "no station is named 'cellar'; the stations are: 02:00:00:00:00:01 (Hall), "},
      {{"info", kHall, "--adapter", "2"}, 2, "no adapter 2; the adapters are: "},
      {{"infp", kHall}, 2, "unknown command 'infp'; did you mean 'info'?"},
      {{"info", kHall, "--adpater", "1"}, 2, "unknown option --adpater; did you mean '--adapter'?"},
      {{"-q", "get-param", kHall, "999"}, 1, "the station does not know parameter 999"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // --mmv 1 is appended to every case, the misspelled ones too, so only the mistake under test
    // differs.
    args.insert(args.end(), {"--mmv", "1"});
    const Outcome r = Ravctl(args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1] << ": " << r.err;
    // Quiet successes: nothing at all on either stream.
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, "") << "-q: only errors";
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  // "hall" matches Hall alone in any case, while "KITCHEN" matches two; for "Kitchen" the cases
  // above expect the exact-case station to be chosen.
  const Json hall = Doc(Ravctl({"info", "hall", "--adapter", "1", "--mmv", "1", "--json"}));
  EXPECT_EQ(hall.value("station", ""), kHall);
  EXPECT_EQ(hall["adapter"].value("index", 0), 1);
  // Several at once: local is the one attached to the PC.
  const Json both = Doc(Ravctl({"led", "local", "Kitchen", "off", "--mmv", "1", "--json"}));
  ASSERT_EQ(both["stations"].size(), 2u) << both.dump();
  EXPECT_EQ(both["stations"][0].value("station", ""), kHall);
  EXPECT_EQ(both["stations"][1].value("station", ""), kKitchen);
  // kKitchen2 still holds kLed, so "Kitchen" selected only the station named exactly so.
  EXPECT_NE(simproc::StationParam(sim_.State(), kKitchen2, 122).find("\"value\":" + std::to_string(kLed)),
            std::string::npos)
      << "the other kitchen is left alone";
}

TEST_F(RavctlEveryday, ARequestTheStationDoesNotSupportIsSaidSo) {
  // Restarts the simulator with Hall alone, set to answer message type 0xA05C with an error
  // confirmation.
  sim_.Stop();
  std::string err;
  ASSERT_TRUE(sim_.Start(Station(kHall, "1", "Hall") + "answer.0xA05C = error\n", {}, &err)) << err;
  const Outcome r = Ravctl({"get-param", kHall, "122", "--mmv", "1"});
  EXPECT_EQ(r.status, 1) << r.err;
  // The whole of standard error is compared, the trailing newline included.
  EXPECT_EQ(r.err, "ravctl: reading parameter 122: the station does not support this request (message type 0xA05C) "
                   "(error confirmation from 02:00:00:00:00:01)\n");
}

TEST_F(RavctlEveryday, DocumentsOfTheRemainingCommandsFollowTheSchema) {
  // The other commands' documents are checked where their tests run them;
  // these are checked here, at the end of the test, with the rest.
  const std::vector<std::vector<std::string>> lines = {
      {"set-param", kKitchen, "122", "--size", "4", "0x00A00011"},
      {"rename", kKitchen, "Kitchen  east"},
      {"restart", "Kitchen  east", "--wait", "5000"},
      {"info", "all"},
      {"frobnicate"},
  };
  for (const std::vector<std::string>& line : lines) {
    std::vector<std::string> args = line;
    args.insert(args.end(), {"--mmv", "1", "--json"});
    const Outcome r = Ravctl(args);
    // frobnicate is an unknown command: exit status 2, yet still a JSON document with schema
    // version 1 and a null command.
    EXPECT_EQ(r.status, line[0] == "frobnicate" ? 2 : 0) << line[0] << ": " << r.err;
    const Json j = Doc(r);
    EXPECT_EQ(j.value("schema_version", 0), 1) << r.out;
    if (line[0] == "frobnicate") {
      EXPECT_TRUE(j["command"].is_null()) << r.out;
    } else {
      EXPECT_EQ(j.value("command", ""), line[0]) << r.out;
    }
  }
  // The double space in the name survives the rename, and restart found the station by that name.
  EXPECT_NE(simproc::StationObject(sim_.State(), kKitchen).find("\"device_name\":\"Kitchen  east\""),
            std::string::npos);
}

}  // namespace
