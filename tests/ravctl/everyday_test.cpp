// SPDX-License-Identifier: BSD-3-Clause
// ravctl's everyday conventions and tasks over the fake library table:
// stations by name, several per call, quiet output, suggestions for typing
// mistakes, adapters by index, dry runs that send nothing, decoded error
// confirmations, and factory-reset, check-password and identify.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli.h"
#include "client/api.h"
#include "client/clock.h"
#include "core.h"
#include "support/fake_client_clock.h"
#include "support/fake_ravlink.h"

namespace {

// The adapter MAC that every station is added behind. kHall, kKitchen and kKitchen2 are station
// MACs that differ only in their last byte, and the error texts below spell them out in full.
constexpr char kAdapter[] = "02:00:00:00:00:0A";
constexpr char kHall[] = "00:1F:84:00:00:01";
constexpr char kKitchen[] = "00:1F:84:00:00:02";
constexpr char kKitchen2[] = "00:1F:84:00:00:03";

// What one ravctl::Main call left behind: its return code and everything it wrote to stdout and to
// stderr.
struct Outcome {
  int exit;
  std::string out, err;
};

// Every document printed with --json, for the schema check after each test.
std::vector<std::string> g_documents;

// Runs ravctl::Main in-process with "ravctl" put first as argv[0], and captures both streams. argv
// points into the by-value args, which live until Main returns, and it ends with a null entry.
// stdout is flushed before the capture is taken so that buffered output is not lost. Output is
// kept for the schema check only when the run passed --json and printed something.
Outcome RunRavctl(std::vector<std::string> args) {
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  args.insert(args.begin(), "ravctl");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int rc = ravctl::Main(static_cast<int>(args.size()), argv.data());
  std::fflush(stdout);
  Outcome o{rc, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  if (json && !o.out.empty()) g_documents.push_back(o.out);
  return o;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds the identity parameter as 64 words, one byte per word. The version text fills words 0 to
// 21 and the device name starts at word 40, so names of up to 24 characters fit and every other
// word stays zero.
std::vector<uint32_t> Identity(const std::string& name) {
  std::vector<uint32_t> id(64, 0);
  const std::string version = "xxxxxxxxRD200v2-1.0-NA";
  for (size_t i = 0; i < version.size(); ++i) id[i] = static_cast<uint8_t>(version[i]);
  for (size_t i = 0; i < name.size(); ++i) id[40 + i] = static_cast<uint8_t>(name[i]);
  return id;
}

// Each test starts from a reset fake network with one adapter, rvh0, and two stations: hall (kind
// 1) and kitchen (kind 2). The client library and its clock both go through fakes.
class EverydayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net().reset();
    client::setApi(fake::api());
    client::setClock(&clock_);
    // The discovery cache goes into a folder of the test's own.
    // ctest runs the cases of this program side by side: one folder each.
    run_dir_ = testing::TempDir() + "/everyday-" + testing::UnitTest::GetInstance()->current_test_info()->name() +
               "-" + std::to_string(getpid());
    // Removing the folder first means a folder left behind by an earlier run with the same pid
    // starts empty, so a stale station cache cannot answer a name lookup.
    std::filesystem::remove_all(run_dir_);
    std::filesystem::create_directories(run_dir_);
    // ravctl keeps its station cache under XDG_RUNTIME_DIR; the name test reads it back from
    // run_dir_/ravctl/stations.
    setenv("XDG_RUNTIME_DIR", run_dir_.c_str(), 1);
    net().adapters = {{"rvh0", kAdapter}};
    Add(kHall, "hall", 1);
    Add(kKitchen, "kitchen", 2);
  }
  void TearDown() override {
    // The fake clock is detached first, because the schema check below only runs python and
    // touches files.
    client::setClock(nullptr);
    CheckDocuments();
    std::filesystem::remove_all(run_dir_);
  }
  // The documents the test printed follow the schema of ravctl's output
  // (skipped where python3-jsonschema is missing: the end-to-end tests,
  // which need it, check the same).
  void CheckDocuments() {
    // Swapping empties g_documents even when the check is skipped, so one test's documents never
    // reach the next test's check.
    std::vector<std::string> docs;
    docs.swap(g_documents);
    if (docs.empty() || std::system("python3 -c 'import jsonschema' 2>/dev/null") != 0) return;
    std::string command = std::string("python3 ") + RAVLINK_SOURCE_DIR + "/tests/tools/check_json_schema.py " +
                          RAVLINK_SOURCE_DIR + "/docs/ravctl-output.schema.json";
    // Each document goes into its own docN.json, and all the paths go to a single checker run. Its
    // combined output is read back so that a non-zero exit can be explained.
    for (size_t i = 0; i < docs.size(); ++i) {
      const std::string path = run_dir_ + "/doc" + std::to_string(i) + ".json";
      std::ofstream(path) << docs[i];
      command += " " + path;
    }
    const std::string report = run_dir_ + "/schema.txt";
    const int rc = std::system((command + " >" + report + " 2>&1").c_str());
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rc, 0) << "--json output that does not follow the schema:\n" << text;
  }
  static fake::Network& net() { return fake::Network::get(); }
  // Gives a station the settings the tests compare against: a 16-word NMK of 0xA5 (the A5A5...
  // text in backup and dry-run output), a NID, the identity built above and option word
  // 0x00A00001. Kind 1 gets different network-entry values from other kinds. The fake is returned
  // so a test can change it further.
  static fake::Station& Add(const char* mac, const std::string& name, unsigned char kind) {
    fake::Station& s = net().add(kAdapter, mac);
    s.kind = kind;
    s.params[station::kParamNmk] = {1, std::vector<uint32_t>(16, 0xA5)};
    s.params[station::kParamNid] = {1, {1, 2, 3, 4, 5, 6, 7}};
    s.params[station::kParamIdentity] = {1, Identity(name)};
    s.params[station::kParamOptions] = {4, {0x00A00001}};
    s.nwInfoStatus = RAVLINK_STATUS_DECODED;
    s.networks = {{{0xB0, 1, 2, 3, 4, 5, 6}, 9, kind == 1 ? 1u : 2u, kind == 1 ? 2u : 0u, kHall}};
    s.bridgeStatus = RAVLINK_STATUS_ERROR_CNF;
    return s;
  }
  // Throws if a test asks for a MAC that was never added, so there is never a reference to a
  // station that does not exist.
  static fake::Station& Sta(const char* mac) {
    for (fake::Station& s : net().stations)
      if (s.mac == mac) return s;
    throw std::runtime_error("no station");
  }
  // The stations a command opened, in order.
  static std::vector<std::string> Opened() {
    std::vector<std::string> macs;
    // Each openedWith entry holds the adapter MAC in its first 17 characters and the station MAC
    // in the 17 characters from offset 18; this keeps the station MAC.
    for (const std::string& w : net().openedWith) macs.push_back(w.substr(18, 17));
    return macs;
  }
  fake::ClientClock clock_;
  std::string run_dir_;
};

TEST_F(EverydayTest, MistypedCommandsAndOptionsGetASuggestion) {
  struct Case {
    std::vector<std::string> line;
    std::string err;
  } cases[] = {
      {{"dicover"}, "ravctl: unknown command 'dicover'; did you mean 'discover'?\n"},
      {{"indentify", kHall}, "ravctl: unknown command 'indentify'; did you mean 'identify'?\n"},
      {{"factory"}, "ravctl: unknown command 'factory'; did you mean 'factory-reset'?\n"},
      {{"frobnicate"}, "ravctl: unknown command 'frobnicate'\n"},
      {{"info", kHall, "--jsn"}, "ravctl: unknown option --jsn; did you mean '--json'?\n"},
      {{"info", kHall, "--adaptor", "1"}, "ravctl: unknown option --adaptor; did you mean '--adapter'?\n"},
      {{"info", kHall, "--bogus"}, "ravctl: unknown option --bogus\n"},
  };
  // Every line fails during argument parsing, so the exit is kUsage and no station is opened. A
  // close misspelling gets a suggestion, while "frobnicate" and "--bogus" get the bare message.
  for (const Case& c : cases) {
    const Outcome r = RunRavctl(c.line);
    EXPECT_EQ(r.exit, ravctl::kUsage) << c.err;
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    EXPECT_TRUE(net().openedWith.empty());
  }
}

TEST_F(EverydayTest, QuietPrintsOnlyErrorsAndVersionHasAShortForm) {
  // -q on a successful info leaves both streams empty.
  Outcome r = RunRavctl({"info", kHall, "-q"});
  EXPECT_EQ(r.exit, ravctl::kOk) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Errors stay, and so does a document asked for.
  r = RunRavctl({"--quiet", "get-param", kHall, "999"});
  EXPECT_EQ(r.exit, ravctl::kStationError);
  EXPECT_TRUE(Has(r.err, "ravctl: reading parameter 999")) << r.err;
  // Even with -q, a run with --json still prints its document.
  r = RunRavctl({"-q", "get-param", kHall, "122", "--json"});
  EXPECT_TRUE(Has(r.out, "\"values\"")) << r.out;
  // Without -q the same command prints.
  r = RunRavctl({"get-param", kHall, "122"});
  EXPECT_EQ(r.out, "00A00001\n");

  // -V prints a version line for the tool and one for the library.
  r = RunRavctl({"-V"});
  EXPECT_EQ(r.exit, ravctl::kOk);
  EXPECT_TRUE(Has(r.out, "ravctl ")) << r.out;
  EXPECT_TRUE(Has(r.out, "libravlink ")) << r.out;
}

TEST_F(EverydayTest, AdapterByIndexNameOrMac) {
  // A second adapter gives index 2 a meaning. Indexes count from 1, so "0" and "3" are out of
  // range and fail before any station is opened.
  net().adapters.push_back({"rvh1", "02:00:00:00:00:0B"});
  struct Case {
    std::string adapter;
    int exit;
    std::string opened;  // the adapter the station was opened through
  } cases[] = {{"1", ravctl::kOk, kAdapter},       {"rvh0", ravctl::kOk, kAdapter}, {kAdapter, ravctl::kOk, kAdapter},
               {"2", ravctl::kOk, "02:00:00:00:00:0B"}, {"3", ravctl::kUsage, ""},      {"0", ravctl::kUsage, ""}};
  for (const Case& c : cases) {
    net().openedWith.clear();
    const Outcome r = RunRavctl({"get-param", kHall, "122", "--adapter", c.adapter});
    EXPECT_EQ(r.exit, c.exit) << c.adapter << ": " << r.err;
    if (c.exit == ravctl::kOk) {
      EXPECT_EQ(net().openedWith.at(0).substr(0, 17), c.opened) << c.adapter;
    } else {
      EXPECT_TRUE(net().openedWith.empty()) << c.adapter;
    }
  }
}

TEST_F(EverydayTest, AStationIsNamedByItsDeviceNameWhenOnlyOneHasIt) {
  // A third station named "Kitchen" means kitchen and Kitchen differ only in case. A unique name
  // matches case-insensitively (HALL), an exact spelling wins over case-folded matches, and a
  // case-folded name that matches two stations is refused with both listed.
  Add(kKitchen2, "Kitchen", 2);
  struct Case {
    std::string name;
    int exit;
    std::string opened;  // the station get-param read
    std::string err;
  } cases[] = {
      {"hall", ravctl::kOk, kHall, ""},
      {"HALL", ravctl::kOk, kHall, ""},
      // Two stations differ only in case: the exact spelling picks one.
      {"Kitchen", ravctl::kOk, kKitchen2, ""},
      {"KITCHEN", ravctl::kUsage, "",
       "ravctl: 'KITCHEN' names 2 stations: 00:1F:84:00:00:02 (kitchen), 00:1F:84:00:00:03 (Kitchen); give the MAC "
       "address\n"},
      {"cellar", ravctl::kUsage, "",
       "ravctl: no station is named 'cellar'; the stations are: 00:1F:84:00:00:01 (hall), 00:1F:84:00:00:02 "
       "(kitchen), 00:1F:84:00:00:03 (Kitchen)\n"},
      {"all", ravctl::kUsage, "", "ravctl: get-param takes one station, not 'all'\n"},
  };
  for (const Case& c : cases) {
    net().openedWith.clear();
    const Outcome r = RunRavctl({"get-param", c.name, "122"});
    EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.err;
    if (c.exit == ravctl::kOk) {
      // The last station opened is the one get-param read, whatever the lookup opened before it.
      EXPECT_EQ(Opened().back(), c.opened) << c.name;
    } else {
      EXPECT_TRUE(Has(r.err, c.err)) << r.err;
      // Only hall's writes are checked to show that a failed lookup wrote nothing.
      EXPECT_TRUE(Sta(kHall).writes.empty());
    }
  }
  // What the lookup found is kept for completion: every station with its name.
  std::ifstream cache(run_dir_ + "/ravctl/stations");
  std::string text((std::istreambuf_iterator<char>(cache)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "00:1F:84:00:00:01 hall\n00:1F:84:00:00:02 kitchen\n00:1F:84:00:00:03 Kitchen\n");
}

TEST_F(EverydayTest, SeveralStationsPerCallEachInTurn) {
  // "all" runs led on each station in turn and prints one line per station; both stations end with
  // option word 0x00C00001.
  Outcome r = RunRavctl({"led", "all", "off"});
  EXPECT_EQ(r.exit, ravctl::kOk) << r.err;
  EXPECT_EQ(r.out, std::string(kHall) + ": LED off\n" + kKitchen + ": LED off\n");
  for (const char* mac : {kHall, kKitchen})
    EXPECT_EQ(Sta(mac).params[station::kParamOptions].values, std::vector<uint32_t>{0x00C00001}) << mac;

  // local: the station attached to the PC (discovery kind 0 or 1) only.
  r = RunRavctl({"led", "local", "on"});
  EXPECT_EQ(r.exit, ravctl::kOk) << r.err;
  // Only hall, the kind 1 station, moves to 0x00800001; kitchen keeps the word the previous
  // command left.
  EXPECT_EQ(Sta(kHall).params[station::kParamOptions].values, std::vector<uint32_t>{0x00800001});
  EXPECT_EQ(Sta(kKitchen).params[station::kParamOptions].values, std::vector<uint32_t>{0x00C00001});

  // A failure on one does not stop the others; the exit status is the first failure's.
  // (The first read is the name lookup's, the second info's.)
  Sta(kHall).readStatuses = {RAVLINK_STATUS_DECODED, RAVLINK_STATUS_NO_CNF};
  r = RunRavctl({"info", kHall, "kitchen", "--json"});
  EXPECT_EQ(r.exit, ravctl::kNoAnswer);
  EXPECT_TRUE(Has(r.out, "\"stations\": [")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"result\": \"error\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"name\": \"kitchen\"")) << r.out;
  // find equal to rfind means "schema_version" occurs once, so both stations are in a single
  // document.
  EXPECT_EQ(r.out.find("\"schema_version\""), r.out.rfind("\"schema_version\"")) << "one document";

  // hall is named twice on the line but is restarted only once.
  r = RunRavctl({"restart", kHall, kKitchen, kHall});
  EXPECT_EQ(r.exit, ravctl::kOk) << r.err;
  EXPECT_EQ(Sta(kHall).restarts, 1) << "a station named twice is restarted once";
  EXPECT_EQ(Sta(kKitchen).restarts, 1);
}

TEST_F(EverydayTest, DryRunsSendNothing) {
  // A real backup of hall, made before the dry runs, gives restore a file to read.
  const std::string backup = run_dir_ + "/backup.json";
  ASSERT_EQ(RunRavctl({"backup", kHall, backup}).exit, ravctl::kOk);
  struct Case {
    std::vector<std::string> line;
    std::string out;
  } cases[] = {
      {{"factory-reset", kKitchen, "--dry-run", "--no-backup"},
       "  00:1F:84:00:00:02  factory reset: its NMK, NID, option word and device name go back to the factory's\n"},
      {{"factory-reset", kKitchen, "--dry-run", "--backup", "k.json"},
       "  00:1F:84:00:00:02  read settings: saved to k.json\n"},
      {{"restore", kKitchen, backup, "--force", "--dry-run"},
       "  00:1F:84:00:00:02  write NMK: A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5\n"},
      {{"set-network-password", "secret", kHall, kKitchen, "--dry-run"}, "  00:1F:84:00:00:02  write NMK and NID: NMK "},
      {{"set-network-password", "secret", "--all", "--dry-run"}, "  every station      write NMK and NID"},
  };
  for (const Case& c : cases) {
    // The counters are cleared for each case, so each case shows that this dry run neither opened
    // a station nor ran a discovery.
    net().openedWith.clear();
    net().discoveries = 0;
    const Outcome r = RunRavctl(c.line);
    EXPECT_EQ(r.exit, ravctl::kOk) << c.line[0] << ": " << r.err;
    EXPECT_TRUE(Has(r.out, "Dry run, nothing sent. Would send:\n")) << r.out;
    EXPECT_TRUE(Has(r.out, c.out)) << r.out;
    EXPECT_TRUE(net().openedWith.empty()) << c.line[0];
    EXPECT_EQ(net().discoveries, 0) << c.line[0];
  }
  // Finding a station by its name would send requests.
  const Outcome r = RunRavctl({"factory-reset", "hall", "--dry-run"});
  // A name is refused with kUsage when --dry-run is given.
  EXPECT_EQ(r.exit, ravctl::kUsage);
  EXPECT_TRUE(Has(r.err, "--dry-run takes stations by MAC address")) << r.err;
  // After all the dry runs and the refused one, no station shows a write or a factory reset.
  for (const fake::Station& s : net().stations) {
    EXPECT_TRUE(s.writes.empty()) << s.mac;
    EXPECT_EQ(s.factoryResets, 0) << s.mac;
  }
  std::remove(backup.c_str());
}

TEST_F(EverydayTest, FactoryResetSavesTheSettingsFirstAndOnlyWhenConfirmed) {
  fake::Station& k = Sta(kKitchen);
  // Factory NMK words of 0x01 make the reset visible in params, because they differ from the 0xA5
  // words set by Add.
  k.factoryParams[station::kParamNmk] = {1, std::vector<uint32_t>(16, 0x01)};
  const std::string backup = run_dir_ + "/reset.json";
  std::remove(backup.c_str());
  // No one to ask: nothing without --yes. (Standard input of a test run
  // may be a terminal; this case needs one that is not.)
  if (isatty(STDIN_FILENO) != 1) {
    const Outcome r = RunRavctl({"factory-reset", kKitchen, "--backup", backup});
    EXPECT_EQ(r.exit, ravctl::kUsage);
    EXPECT_EQ(k.factoryResets, 0);
  }
  // Settings that cannot be read whole: nothing reset.
  k.readStatuses = {RAVLINK_STATUS_NO_CNF};
  // One queued NO_CNF makes the settings read fail, so there is no reset and no backup file.
  Outcome r = RunRavctl({"factory-reset", kKitchen, "--yes", "--backup", backup});
  EXPECT_EQ(r.exit, ravctl::kNoAnswer);
  EXPECT_TRUE(Has(r.err, "nothing reset: its settings could not be saved first")) << r.err;
  EXPECT_EQ(k.factoryResets, 0);
  EXPECT_FALSE(std::filesystem::exists(backup));

  // The same command run again succeeds: the reset happened, the NMK is the factory's, and the
  // backup holds the old 0xA5 key.
  r = RunRavctl({"factory-reset", kKitchen, "--yes", "--backup", backup});
  EXPECT_EQ(r.exit, ravctl::kOk) << r.err;
  EXPECT_EQ(k.factoryResets, 1);
  EXPECT_EQ(k.params[station::kParamNmk].values[0], 0x01u);
  std::ifstream in(backup);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(Has(text, "\"nmk\": \"A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5\"")) << text;
  // The backup is one restore reads.
  r = RunRavctl({"restore", kKitchen, backup});
  EXPECT_EQ(r.exit, ravctl::kOk) << r.err;
  EXPECT_EQ(k.params[station::kParamNmk].values[0], 0xA5u);
  std::remove(backup.c_str());
}

TEST_F(EverydayTest, CheckPasswordAnswersWithItsExitStatusAndChangesNothing) {
  unsigned char nmk[16];
  // The station's NMK is generated from "home", so only that network password matches; the device
  // password is set directly on the fake.
  ASSERT_EQ(client::api().generate_nmk("home", nmk), 1);
  fake::Station& h = Sta(kHall);
  h.params[station::kParamNmk] = {1, std::vector<uint32_t>(nmk, nmk + 16)};
  h.devicePassword = "DEVICE-PASSWORD";
  struct Case {
    std::vector<std::string> line;
    int exit;
    std::string out;
  } cases[] = {
      {{"--network", "home"}, ravctl::kOk, "the network password is right"},
      {{"--network", "away"}, ravctl::kStationError, "the network password is not the one it uses"},
      {{"--device", "DEVICE-PASSWORD"}, ravctl::kOk, "the device password is right"},
      {{"--device", "other"}, ravctl::kStationError, "the device password is not the one it uses"},
      {{"--network", "home", "--device", "other", "--json"}, ravctl::kStationError,
       "\"device_password\": false,\n  \"network_password\": true\n"},
  };
  for (const Case& c : cases) {
    // Every case checks hall with --mmv 2. A mismatch gives kStationError, and the JSON case
    // reports both answers in one document with no error result.
    std::vector<std::string> line = {"check-password", kHall, "--mmv", "2"};
    line.insert(line.end(), c.line.begin(), c.line.end());
    const Outcome r = RunRavctl(line);
    EXPECT_EQ(r.exit, c.exit) << c.out << ": " << r.err;
    EXPECT_TRUE(Has(r.out, c.out)) << r.out;
    EXPECT_EQ(r.out.find("\"result\": \"error\""), std::string::npos) << "one document: " << r.out;
  }
  // Across all the cases, check-password wrote nothing; without --network or --device it is a
  // usage error.
  EXPECT_TRUE(h.writes.empty());
  const Outcome none = RunRavctl({"check-password", kHall});
  EXPECT_EQ(none.exit, ravctl::kUsage);
}

TEST_F(EverydayTest, IdentifyBlinksAndPutsTheWordBack) {
  fake::Station& h = Sta(kHall);
  const Outcome r = RunRavctl({"identify", "hall", "--seconds", "1", "--json"});
  EXPECT_EQ(r.exit, ravctl::kOk) << r.err;
  // Blinking for one second takes three writes to the option word: the first is 0x00C00001 and the
  // last puts back 0x00A00001. The middle write is not checked.
  ASSERT_EQ(h.writes.size(), 3u);
  EXPECT_EQ(h.writes[0].second.values, std::vector<uint32_t>{0x00C00001});
  EXPECT_EQ(h.writes[2].second.values, std::vector<uint32_t>{0x00A00001});
  EXPECT_EQ(h.params[station::kParamOptions].values, std::vector<uint32_t>{0x00A00001});
  // 10485761 is 0x00A00001 in decimal, so the JSON document reports the word that was put back.
  EXPECT_TRUE(Has(r.out, "\"options\": 10485761")) << r.out;
  // 0 seconds, 601 seconds and a non-number are all usage errors, while 1 second was accepted
  // above.
  for (const char* bad : {"0", "601", "x"}) EXPECT_EQ(RunRavctl({"identify", kHall, "--seconds", bad}).exit, ravctl::kUsage) << bad;
}

TEST_F(EverydayTest, ErrorConfirmationsAndAbsentStationsInWords) {
  fake::Station& h = Sta(kHall);
  // One error confirmation answers the read. With first field 3, the message names the unknown
  // parameter and the station that sent the confirmation.
  h.readStatuses = {RAVLINK_STATUS_ERROR_CNF};
  h.errorCnf = {3, 0, 0xA05C};
  Outcome r = RunRavctl({"get-param", kHall, "999"});
  EXPECT_EQ(r.exit, ravctl::kStationError);
  EXPECT_EQ(r.err, "ravctl: reading parameter 999: the station does not know parameter 999 (error confirmation from "
                   "00:1F:84:00:00:01)\n");
  struct Case {
    tS_APL2C_ERROR_CNF e;
    std::string text;
  } cases[] = {
      {{1, 0, 0xA05C}, "the station does not support this request (message type 0xA05C)"},
      {{2, 0, 0xA05C}, "the station found the request malformed (message type 0xA05C)"},
      {{9, 1, 0xA05C}, "status 2, error confirmation from 00:1F:84:00:00:01: code 9, 1, word 0xA05C"},
  };
  // Codes 1 and 2 get their own wording; an unlisted code such as 9 falls back to the raw status,
  // the sender and the fields.
  for (const Case& c : cases) {
    h.readStatuses = {RAVLINK_STATUS_ERROR_CNF};
    h.errorCnf = c.e;
    r = RunRavctl({"get-param", kHall, "122"});
    EXPECT_TRUE(Has(r.err, c.text)) << r.err;
  }
  // One text for a station that is not there, whichever command asks.
  for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
           {"get-param", "00:1F:84:00:00:99", "75"},
           {"info", "00:1F:84:00:00:99"},
           {"identify", "00:1F:84:00:00:99"},
           {"factory-reset", "00:1F:84:00:00:99", "--yes", "--backup", run_dir_ + "/never-written.json"},
           {"factory-reset", "00:1F:84:00:00:99", "--yes", "--no-backup"}}) {
    // Each command gets the same text and kNoAnswer for a MAC that no discovery answers, including
    // a factory-reset whose backup file would be written.
    r = RunRavctl(line);
    EXPECT_EQ(r.exit, ravctl::kNoAnswer) << line[0];
    EXPECT_TRUE(Has(r.err, "ravctl: no such station 00:1F:84:00:00:99 (it does not answer a discovery)\n"))
        << line[0] << ": " << r.err;
  }
  // A station that answered and then fell silent (and answers no discovery
  // on the adapter asked through either) keeps the words that say where it
  // stopped.
  Sta(kKitchen).readStatuses = {RAVLINK_STATUS_DECODED, RAVLINK_STATUS_NO_CNF};
  // Kitchen answers one read and then stays silent, and a second adapter, rvh1, is added. Asked
  // through rvh1, the failure keeps the "no answer ... (status 0)" text instead of the
  // no-such-station text.
  net().adapters.push_back({"rvh1", "02:00:00:00:00:0F"});
  r = RunRavctl({"info", kKitchen, "--adapter", "rvh1"});
  EXPECT_EQ(r.exit, ravctl::kNoAnswer);
  EXPECT_TRUE(Has(r.err, "ravctl: reading parameter 122: no answer from 00:1F:84:00:00:02 (status 0)\n")) << r.err;
  EXPECT_FALSE(Has(r.err, "no such station")) << r.err;
}

}  // namespace
