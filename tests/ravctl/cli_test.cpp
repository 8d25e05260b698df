// SPDX-License-Identifier: BSD-3-Clause
// ravctl's parser, its exit statuses and its commands' logic, run in-process
// over the fake library table: no root, no namespace, no adapter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "client/api.h"
#include "core.h"
#include "station/role.h"
#include "support/fake_ravlink.h"

namespace {

// The fake adapter's MAC and the station's MAC used throughout. Expected error texts quote the
// station in this upper-case, colon-separated form, whatever form was typed.
constexpr char kAdapter[] = "02:00:00:00:00:0A";
constexpr char kSta[] = "00:1F:84:0A:BC:DE";

struct Outcome {
  int exit;
  std::string out, err;
};

// Prepends the program name and builds a null-terminated argv over the strings' own buffers, which
// stay alive in args for the whole call. Stdout and stderr are captured around ravctl::Main.
// Stdout is flushed before its capture is read, so buffered output is not lost.
Outcome RunRavctl(std::vector<std::string> args) {
  args.insert(args.begin(), "ravctl");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int rc = ravctl::Main(static_cast<int>(args.size()), argv.data());
  std::fflush(stdout);
  Outcome o{rc, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
  return o;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Resets the fake network and installs the fake API, so every command runs in-process. Then it
// adds one adapter, rvh0, and one station on it. The first number of each parameter is its width
// in bytes. The error texts below name parameter 74 as the NMK (16 one-byte values) and parameter
// 122 as one 32-bit word (0x12345678 here).
class RavctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake's stations are not cached for the user's completion.
    unsetenv("XDG_RUNTIME_DIR");
    net().reset();
    client::setApi(fake::api());
    net().adapters = {{"rvh0", kAdapter}};
    fake::Station& s = net().add(kAdapter, kSta);
    s.params[station::kParamNmk] = {1, std::vector<uint32_t>(16, 0xA5)};
    s.params[station::kParamNid] = {1, {1, 2, 3, 4, 5, 6, 7}};
    // The identity is 64 one-byte values: the version text starts at index 0 and the name at index
    // 40. The tests below treat 0 to 39 as the version field and 40 to 63 as the name field.
    std::vector<uint32_t> identity(64, 0);
    const std::string version = "xxxxxxxxRD200v2-1.0-NA", name = "kitchen";
    for (size_t i = 0; i < version.size(); ++i) identity[i] = uint8_t(version[i]);
    for (size_t i = 0; i < name.size(); ++i) identity[40 + i] = uint8_t(name[i]);
    s.params[station::kParamIdentity] = {1, identity};
    s.params[station::kParamOptions] = {4, {0x12345678}};
  }
  static fake::Network& net() { return fake::Network::get(); }
  // The first station of the fake network, which is the one SetUp adds.
  static fake::Station& sta() { return net().stations[0]; }
};

// Options may stand before, between or after the command's words, and "--" ends option parsing.
// --adapter and --rule take the next word even when it begins with a dash, and repeated --rule
// values are kept in order. Here argc is the word count and argv has no null terminator.
TEST(RavctlParser, SplitsCommandArgumentsAndOptionsWhereverTheyStand) {
  struct Case {
    std::vector<std::string> line;
    std::string command;
    std::vector<std::string> args;
    std::string adapter;
    std::vector<std::string> rules;
    bool json;
  } cases[] = {
      {{"get-param", kSta, "122", "--json"}, "get-param", {kSta, "122"}, "", {}, true},
      {{"--adapter", "rvh0", "info", kSta}, "info", {kSta}, "rvh0", {}, false},
      {{"info", "--adapter=rvh1", kSta}, "info", {kSta}, "rvh1", {}, false},
      // A word with one dash is an argument: a password may begin with one.
      {{"set-network-password", kSta, "-secret"}, "set-network-password", {kSta, "-secret"}, "", {}, false},
      {{"rename", kSta, "--", "--json"}, "rename", {kSta, "--json"}, "", {}, false},
      {{"qos", "set", kSta, "--rule", "a", "--rule", "-b"}, "qos", {"set", kSta}, "", {"a", "-b"}, false},
      {{"--adapter", "-x", "info", kSta}, "info", {kSta}, "-x", {}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> line = c.line;
    line.insert(line.begin(), "ravctl");
    std::vector<char*> argv;
    for (std::string& a : line) argv.push_back(&a[0]);
    ravctl::Options o;
    ASSERT_EQ(ravctl::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &o), ravctl::kOk) << line[1];
    EXPECT_EQ(o.command, c.command);
    EXPECT_EQ(o.args, c.args) << line[1];
    EXPECT_EQ(o.adapter, c.adapter) << line[1];
    EXPECT_EQ(o.rules, c.rules) << line[1];
    EXPECT_EQ(o.json, c.json) << line[1];
  }
}

// Every usage error exits with kUsage and prints its reason to stderr. No adapter is ever opened,
// since openedWith stays empty. Some expected texts are only prefixes, such as "missing arguments:
// ", because the check looks for a part of the message.
TEST_F(RavctlTest, UsageErrorsSayWhatIsWrongAndSendNothing) {
  struct Case {
    std::vector<std::string> line;
    std::string err;
  } cases[] = {
      {{"info", kSta, "--json=1"}, "ravctl: --json takes no value\n"},
      {{"info", kSta, "--bogus"}, "ravctl: unknown option --bogus\n"},
      {{"info", kSta, "--adapter"}, "ravctl: --adapter needs a value\n"},
      {{"info", kSta, "--size", "4"}, "ravctl: --size does not apply to info\n"},
      {{"info"}, "ravctl: missing arguments: "},
      {{"frobnicate"}, "ravctl: unknown command 'frobnicate'\n"},
      {{"info", kSta, "--mmv", "3"}, "ravctl: --mmv takes 1 or 2\n"},
      {{"info", "00:1f:84"}, "ravctl: '00:1f:84' is not a MAC address"},
      {{"get-param", kSta, "70000"}, "ravctl: parameter id '70000' is not a number from 0 to 65535\n"},
      {{"info", kSta, "--adapter", "rvh7"}, "ravctl: no adapter rvh7; the adapters are: rvh0 (02:00:00:00:00:0A)\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = RunRavctl(c.line);
    EXPECT_EQ(r.exit, ravctl::kUsage) << c.err;
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    EXPECT_TRUE(net().openedWith.empty()) << c.err;
  }
}

// Traced from the table: 0 for success, 2 for usage, 4 for missing rights, and 3 for an adapter or
// station that cannot be reached or does not come back. Every failure reported by or about the
// station's answer maps to 1.
TEST(RavctlExit, EachFailureKindHasItsExitStatus) {
  using client::Failure;
  struct Case {
    Failure failure;
    int exit;
  } cases[] = {
      {Failure::kNone, 0},          {Failure::kUsage, 2},           {Failure::kNoRights, 4},
      {Failure::kNoAdapter, 3},     {Failure::kNoAnswer, 3},        {Failure::kNotBack, 3},
      {Failure::kErrorConfirmation, 1}, {Failure::kRejected, 1},    {Failure::kRefused, 1},
      {Failure::kWrongShape, 1},    {Failure::kNotStored, 1},       {Failure::kOpenFailed, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ravctl::ExitStatus(c.failure), c.exit) << static_cast<int>(c.failure);
}

// SetUp runs again for each case, undoing what the previous case changed. readStatuses gives the
// status of successive reads, so NO_CNF makes the first read of parameter 122 go unanswered
// (status 0). An empty adapter list ends in kNoAnswer, the same status as a silent station.
TEST_F(RavctlTest, AStationFailureEndsInItsExitStatusAndText) {
  struct Case {
    const char* what;
    void (*setup)(fake::Network&);
    int exit;
    std::string err;
  } cases[] = {
      {"no rights", [](fake::Network& n) { n.canCapture = false; }, ravctl::kNoRights,
       "ravctl: no right to capture packets"},
      {"no adapter", [](fake::Network& n) { n.adapters.clear(); }, ravctl::kNoAnswer,
       "ravctl: no Ethernet adapter found\n"},
      {"silent", [](fake::Network& n) { n.stations[0].readStatuses = {RAVLINK_STATUS_NO_CNF}; }, ravctl::kNoAnswer,
       "ravctl: reading parameter 122: no answer from 00:1F:84:0A:BC:DE (status 0)\n"},
      {"error confirmation", [](fake::Network& n) { n.stations[0].readStatuses = {RAVLINK_STATUS_ERROR_CNF}; },
       ravctl::kStationError, "ravctl: reading parameter 122: status 2, error confirmation"},
      {"rejected", [](fake::Network& n) { n.stations[0].readStatuses = {RAVLINK_STATUS_REJECTED}; },
       ravctl::kStationError, "ravctl: reading parameter 122: status 3, unexpected confirmation"},
      {"open fails", [](fake::Network& n) { n.openFails = true; }, ravctl::kStationError,
       "ravctl: cannot open adapter 02:00:00:00:00:0A\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.setup(net());
    const Outcome r = RunRavctl({"get-param", kSta, "122"});
    EXPECT_EQ(r.exit, c.exit) << c.what;
    EXPECT_TRUE(Has(r.err, c.err)) << c.what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.what;
  }
}

// With --json, the failure still sets the exit status, and stdout also carries an object with the
// exit status and the error text.
TEST_F(RavctlTest, WithJsonAFailureIsAlsoAnObjectOnStandardOutput) {
  sta().readStatuses = {RAVLINK_STATUS_NO_CNF};
  const Outcome r = RunRavctl({"get-param", kSta, "122", "--json"});
  EXPECT_EQ(r.exit, ravctl::kNoAnswer);
  EXPECT_TRUE(Has(r.out, "\"exit\": 3")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"error\": \"reading parameter 122: no answer from 00:1F:84:0A:BC:DE (status 0)\""))
      << r.out;
}

TEST_F(RavctlTest, GetAndSetParamOverTheStation) {
  // A MAC address without separators, in lower case, is accepted. The open records the adapter,
  // the station and the password separated by spaces, and without --password the password is
  // station::kDevicePassword.
  Outcome r = RunRavctl({"get-param", "001f840abcde", "122"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, "12345678\n");
  EXPECT_EQ(net().openedWith.back(), std::string(kAdapter) + " " + kSta + " " + station::kDevicePassword);

  // --size 2 with two values writes parameter 900 as two 16-bit values, 1 and 0xFFFF.
  r = RunRavctl({"set-param", kSta, "900", "--size", "2", "1", "0xFFFF"});
  EXPECT_EQ(r.exit, 0) << r.err;
  ASSERT_FALSE(sta().writes.empty());
  EXPECT_EQ(sta().writes.back().first, 900);
  EXPECT_EQ(sta().writes.back().second.size, 2u);
  EXPECT_EQ(sta().writes.back().second.values, (std::vector<uint32_t>{1, 0xFFFF}));

  // A refusal says why when what the station holds tells: another width or
  // count than it holds; else the result code is all there is.
  sta().writeResultCode = 1;
  struct Refusal {
    std::vector<std::string> line;
    std::string err;
  } refusals[] = {
      {{"set-param", kSta, "900", "--hex", "0102"},
       "ravctl: writing parameter 900: width 1 does not fit parameter 900, which holds 2 16-bit values "
       "(00:1F:84:0A:BC:DE refused it, result code 1)\n"},
      {{"set-param", kSta, "122", "--size", "4", "1", "2"},
       "ravctl: writing parameter 122: 2 32-bit values do not fit parameter 122, which holds one 32-bit value "
       "(00:1F:84:0A:BC:DE refused it, result code 1)\n"},
      {{"set-param", kSta, "900", "--size", "2", "7", "8"},
       "ravctl: writing parameter 900: 00:1F:84:0A:BC:DE refused it (result code 1)\n"},
  };
  for (const Refusal& c : refusals) {
    r = RunRavctl(c.line);
    EXPECT_EQ(r.exit, ravctl::kStationError) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
}

// The fake's MMV is 2. The command opens under MMV 1 and the value is 2 again afterwards, even
// though the command failed. Equal counts of init and close calls show each open was closed.
TEST_F(RavctlTest, TheMmvIsSetForTheCommandAndPutBackAfterIt) {
  net().mmv = 2;
  sta().readStatuses = {RAVLINK_STATUS_NO_CNF};
  const Outcome r = RunRavctl({"get-param", kSta, "122", "--mmv", "1"});
  EXPECT_EQ(net().mmvAtOpen, 1u);
  EXPECT_EQ(net().mmv, 2u);
  // Under MMV 1 a silent station that answers discovery points at the password.
  EXPECT_EQ(r.exit, ravctl::kNoAnswer);
  EXPECT_TRUE(Has(r.err, "so the device password is probably wrong (--password)")) << r.err;
  EXPECT_EQ(net().iniCalls, net().closeCalls);
}

// The fake leaves the first 5 reads after a restart unanswered. With a 60000 ms wait, ravctl keeps
// reading until the station answers and then reports its firmware. With practically endless
// silence and a 0 ms wait it gives up with kNoAnswer. A restart refused with result code 3 ends in
// kStationError.
TEST_F(RavctlTest, RestartWaitsUntilTheStationAnswersAgain) {
  sta().silentReadsAfterRestart = 5;
  Outcome r = RunRavctl({"restart", kSta, "--wait", "60000", "--json"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(sta().restarts, 1);
  EXPECT_TRUE(Has(r.out, "\"firmware\": \"xxxxxxxxRD200v2-1.0-NA\"")) << r.out;

  sta().silentReadsAfterRestart = 1000000000;
  r = RunRavctl({"restart", kSta, "--wait", "0"});
  EXPECT_EQ(r.exit, ravctl::kNoAnswer);
  EXPECT_TRUE(Has(r.err, "ravctl: 00:1F:84:0A:BC:DE did not come back after restart (no answer within 0 ms)\n"))
      << r.err;

  sta().restartResultCode = 3;
  r = RunRavctl({"restart", kSta});
  EXPECT_EQ(r.exit, ravctl::kStationError);
  EXPECT_TRUE(Has(r.err, "restart: 00:1F:84:0A:BC:DE refused it (result code 3)")) << r.err;
}

// A temporary directory removed with everything in it when the object goes out of scope. The
// error_code overload keeps a failed removal from throwing out of the destructor.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/ravctl-test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Backup saves the station's settings to a file. The station then loses its NMK, NID and options
// and gets a newer version text. Restore brings back the NMK, NID, options and the name field
// (indexes 40 to 63), while the version field (0 to 39) keeps the new firmware's text.
TEST_F(RavctlTest, BackupAndRestoreBringTheSettingsBackButNotTheVersion) {
  TempDir dir;
  const std::string file = dir.file("kitchen.json");
  Outcome r = RunRavctl({"backup", kSta, file});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kSta) + ": settings saved to " + file + "\n");
  // A copy of the station taken before its settings are wiped, to compare against after the
  // restore.
  const fake::Station before = sta();

  // The station forgets its settings and gets new firmware.
  sta().params[station::kParamNmk].values.assign(16, 0);
  sta().params[station::kParamNid].values.assign(7, 0);
  sta().params[station::kParamOptions].values = {0};
  std::vector<uint32_t>& identity = sta().params[station::kParamIdentity].values;
  identity.assign(64, 0);
  const std::string newer = "xxxxxxxxRD200v2-2.0-NA";
  for (size_t i = 0; i < newer.size(); ++i) identity[i] = uint8_t(newer[i]);

  r = RunRavctl({"restore", kSta, file});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(sta().params[station::kParamNmk].values, before.params.at(station::kParamNmk).values);
  EXPECT_EQ(sta().params[station::kParamNid].values, before.params.at(station::kParamNid).values);
  EXPECT_EQ(sta().params[station::kParamOptions].values, before.params.at(station::kParamOptions).values);
  const std::vector<uint32_t>& now = sta().params[station::kParamIdentity].values;
  EXPECT_EQ(std::vector<uint32_t>(now.begin(), now.begin() + 40), std::vector<uint32_t>(identity.begin(), identity.begin() + 40))
      << "the version text is the new firmware's";
  const std::vector<uint32_t>& old = before.params.at(station::kParamIdentity).values;
  EXPECT_EQ(std::vector<uint32_t>(now.begin() + 40, now.end()), std::vector<uint32_t>(old.begin() + 40, old.end()));
}

// Backup refuses an NMK of 15 values, because 16 one-byte values are expected. No file is created,
// so opening the path afterwards fails.
TEST_F(RavctlTest, ABackupOfAShortKeyIsRefusedAndNoFileAppears) {
  TempDir dir;
  const std::string file = dir.file("short.json");
  sta().params[station::kParamNmk].values.resize(15);
  const Outcome r = RunRavctl({"backup", kSta, file});
  EXPECT_EQ(r.exit, ravctl::kStationError);
  EXPECT_TRUE(Has(r.err, "parameter 74 (NMK): 15 value(s) of 1 byte(s) from 00:1F:84:0A:BC:DE, expected 16 of 1 byte"))
      << r.err;
  EXPECT_FALSE(std::ifstream(file).good());
}

// An upgrade first saves the station's settings. If that fails, nothing is written and the station
// is not restarted. The exit status follows the kind of failure: silence gives kNoAnswer, a short
// key or a refusal gives kStationError. In the refused case the first read succeeds and the
// second, of parameter 73, gets an error confirmation.
TEST_F(RavctlTest, AnUpgradeWhoseSettingsCannotBeSavedSendsNothingWithTheReasonsExitStatus) {
  TempDir dir;
  // The three upgrade input files exist, each holding one byte, so only the saving of settings can
  // stop the upgrade.
  for (const char* f : {"fw", "bin", "param"}) std::ofstream(dir.file(f)) << "x";
  struct Case {
    const char* what;
    void (*setup)(fake::Station&);
    int exit;
    std::string err;
  } cases[] = {
      {"silent", [](fake::Station& s) { s.readStatuses = {RAVLINK_STATUS_NO_CNF}; }, ravctl::kNoAnswer,
       "nothing sent: its settings could not be saved completely (reading parameter 74: no answer"},
      {"short key", [](fake::Station& s) { s.params[station::kParamNmk].values.resize(8); }, ravctl::kStationError,
       "nothing sent: its settings could not be saved completely (parameter 74 (NMK): 8 value(s)"},
      {"refused", [](fake::Station& s) { s.readStatuses = {RAVLINK_STATUS_DECODED, RAVLINK_STATUS_ERROR_CNF}; },
       ravctl::kStationError, "nothing sent: its settings could not be saved completely (reading parameter 73: status 2"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.setup(sta());
    const Outcome r = RunRavctl({"upgrade", kSta, "--firmware", dir.file("fw"), "--bin", dir.file("bin"), "--param",
                                 dir.file("param"), "--force"});
    EXPECT_EQ(r.exit, c.exit) << c.what << "\n" << r.err;
    EXPECT_TRUE(Has(r.err, c.err)) << c.what << "\n" << r.err;
    EXPECT_TRUE(sta().writes.empty()) << c.what;
    EXPECT_EQ(sta().restarts, 0) << c.what;
  }
}

// LED off clears kLedBit21 and sets kLedBit22, and on clears both. All other bits of the options
// word are kept, as the expected words are built from the word before. The word is then read back
// to confirm the change.
TEST_F(RavctlTest, LedChangesOnlyTheLedBitsAndReadsTheWordBack) {
  struct Case {
    const char* state;
    uint32_t before, after;
  } cases[] = {
      {"off", 0x12345678, (0x12345678 & ~station::kLedBit21) | station::kLedBit22},
      {"on", 0x12745678, 0x12745678 & ~(station::kLedBit21 | station::kLedBit22)},
  };
  for (const Case& c : cases) {
    SetUp();
    sta().params[station::kParamOptions].values = {c.before};
    const Outcome r = RunRavctl({"led", kSta, c.state});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kSta) + ": LED " + c.state + "\n");
    EXPECT_EQ(sta().params[station::kParamOptions].values, std::vector<uint32_t>{c.after}) << c.state;
  }
  // A station that takes the word and keeps the old one is not reported as done.
  SetUp();
  sta().keepsWrites = false;
  const Outcome r = RunRavctl({"led", kSta, "off"});
  EXPECT_EQ(r.exit, ravctl::kStationError);
  EXPECT_EQ(r.out, "");
}

// Rename rewrites only indexes 40 to 63 of the identity. The name is read back up to the first 0
// or the end of the field, and the version field must be unchanged. A rename whose read goes
// unanswered ends in kNoAnswer.
TEST_F(RavctlTest, RenameReplacesOnlyTheNameField) {
  const std::vector<uint32_t> before = sta().params[station::kParamIdentity].values;
  const Outcome r = RunRavctl({"rename", kSta, "attic"});
  ASSERT_EQ(r.exit, 0) << r.err;
  const std::vector<uint32_t>& now = sta().params[station::kParamIdentity].values;
  EXPECT_EQ(std::vector<uint32_t>(now.begin(), now.begin() + 40), std::vector<uint32_t>(before.begin(), before.begin() + 40));
  std::string name;
  for (size_t i = 40; i < 64 && now[i] != 0; ++i) name += static_cast<char>(now[i]);
  EXPECT_EQ(name, "attic");

  const Outcome silent = [&] {
    sta().readStatuses = {RAVLINK_STATUS_NO_CNF};
    return RunRavctl({"rename", kSta, "cellar"});
  }();
  EXPECT_EQ(silent.exit, ravctl::kNoAnswer) << silent.err;
}

// With two adapters, the station is found on the second one. Both a read and a read-modify-write
// open that adapter, as the first 17 characters of the open record (its MAC) show. A station that
// answers no discovery ends in kNoAnswer and a "no such station" message.
TEST_F(RavctlTest, AStationIsLookedForOnEveryAdapterOnlyWhenThereAreSeveral) {
  net().adapters = {{"rvh0", kAdapter}, {"rvh1", "02:00:00:00:00:0B"}};
  sta().adapter = "02:00:00:00:00:0B";
  for (const char* command : {"get-param", "led"}) {
    const Outcome r = command == std::string("led") ? RunRavctl({command, kSta, "on"}) : RunRavctl({command, kSta, "122"});
    EXPECT_EQ(r.exit, 0) << command << "\n" << r.err;
    EXPECT_EQ(net().openedWith.back().substr(0, 17), "02:00:00:00:00:0B") << command;
  }
  const Outcome r = RunRavctl({"led", "00:1F:84:00:00:01", "on"});
  EXPECT_EQ(r.exit, ravctl::kNoAnswer);
  EXPECT_TRUE(Has(r.err, "ravctl: no such station 00:1F:84:00:00:01 (it does not answer a discovery)\n")) << r.err;
}

// Info lists the firmware, name and model, the options word, each network and the bridging state.
// The NID's seven bytes print as upper-case hex without separators, so 0xB0 and 1 to 6 give
// B0010203040506. With --json the same facts appear as fields, and the bridged addresses as an
// array.
TEST_F(RavctlTest, InfoShowsTheNetworksAndWhatTheStationBridges) {
  sta().nwInfoStatus = RAVLINK_STATUS_DECODED;
  sta().networks = {{{0xB0, 1, 2, 3, 4, 5, 6}, 9, 3, station::kRoleCco, kSta}};
  sta().bridgeStatus = RAVLINK_STATUS_DECODED;
  sta().bridging = true;
  sta().btei = 7;
  sta().bridged = {"02:00:00:00:00:01", "02:00:00:00:00:02"};
  Outcome r = RunRavctl({"info", kSta});
  EXPECT_EQ(r.exit, ravctl::kOk) << r.err;
  EXPECT_TRUE(Has(r.out, "firmware  xxxxxxxxRD200v2-1.0-NA\nname      kitchen\nmodel     RD200v2\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "options   0x12345678\n"
                         "network   NID B0010203040506  SNID 9  TEI 3  role cco  CCo 00:1F:84:0A:BC:DE\n"
                         "bridging  yes, BTEI 7, addresses: 02:00:00:00:00:01 02:00:00:00:00:02\n"))
      << r.out;

  r = RunRavctl({"info", kSta, "--json"});
  EXPECT_EQ(r.exit, ravctl::kOk) << r.err;
  EXPECT_TRUE(Has(r.out, "\"bridged\": [\n    \"02:00:00:00:00:01\",\n    \"02:00:00:00:00:02\"\n  ]")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"btei\": 7")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"nid\": \"B0010203040506\"")) << r.out;
  EXPECT_TRUE(Has(r.out, "\"cco\": \"00:1F:84:0A:BC:DE\"")) << r.out;
}

// A refused or negative bridge answer still lets info succeed, but a silent or malformed one fails
// it. Any failure of the network information fails the command. Whenever the command fails, stdout
// stays empty, so no partial report is printed.
TEST_F(RavctlTest, InfoStandsWithoutBridgeInformationButNotWithoutNetworks) {
  struct Case {
    const char* what;
    unsigned nw, bridge;
    int exit;
    std::string out, err;
  } cases[] = {
      {"bridge refused", RAVLINK_STATUS_DECODED, RAVLINK_STATUS_ERROR_CNF, ravctl::kOk,
       "bridging  unknown (the station refused the request)\n", ""},
      {"not bridging", RAVLINK_STATUS_DECODED, RAVLINK_STATUS_DECODED, ravctl::kOk, "bridging  no\n", ""},
      {"bridge silent", RAVLINK_STATUS_DECODED, RAVLINK_STATUS_NO_CNF, ravctl::kNoAnswer, "",
       "ravctl: bridge information: no answer from 00:1F:84:0A:BC:DE (status 0)"},
      {"bridge malformed", RAVLINK_STATUS_DECODED, RAVLINK_STATUS_REJECTED, ravctl::kStationError, "",
       "ravctl: bridge information: status 3"},
      {"networks silent", RAVLINK_STATUS_NO_CNF, RAVLINK_STATUS_DECODED, ravctl::kNoAnswer, "",
       "ravctl: network information: no answer from 00:1F:84:0A:BC:DE (status 0)"},
      {"networks refused", RAVLINK_STATUS_ERROR_CNF, RAVLINK_STATUS_DECODED, ravctl::kStationError, "",
       "ravctl: network information: status 2, error confirmation"},
  };
  for (const Case& c : cases) {
    SetUp();
    sta().nwInfoStatus = c.nw;
    sta().bridgeStatus = c.bridge;
    const Outcome r = RunRavctl({"info", kSta});
    EXPECT_EQ(r.exit, c.exit) << c.what << "\n" << r.err;
    EXPECT_TRUE(Has(r.out, c.out)) << c.what << "\n" << r.out;
    if (c.exit != ravctl::kOk) {
      EXPECT_EQ(r.out, "") << c.what;
    }
    EXPECT_TRUE(Has(r.err, c.err)) << c.what << "\n" << r.err;
  }
}

// Only a silent follow-up read gives kNoAnswer. Any answer, decoded or an error confirmation,
// means the station is there but did not confirm, which gives kStationError.
TEST_F(RavctlTest, AnUnconfirmedQosClearTellsASilentStationFromOneThatAnswers) {
  // The fake confirms no table change; what follows is the read that tells
  // why.
  struct Case {
    unsigned read;
    int exit;
    std::string err;
  } cases[] = {
      {RAVLINK_STATUS_NO_CNF, ravctl::kNoAnswer, "ravctl: qos clear: no answer from 00:1F:84:0A:BC:DE (status 0)\n"},
      {RAVLINK_STATUS_DECODED, ravctl::kStationError,
       "ravctl: qos clear: 00:1F:84:0A:BC:DE did not confirm the emptied table\n"},
      {RAVLINK_STATUS_ERROR_CNF, ravctl::kStationError,
       "ravctl: qos clear: 00:1F:84:0A:BC:DE did not confirm the emptied table\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    sta().readStatuses = {c.read};
    const Outcome r = RunRavctl({"qos", "clear", kSta});
    EXPECT_EQ(r.exit, c.exit) << c.read;
    EXPECT_EQ(r.err, c.err) << c.read;
  }
}

// Each station gives one line: adapter MAC, station MAC, kind, MMV and its own text. Here the
// station with kind 1 is marked local, and the second station, which sets neither an MMV nor a
// text, shows MMV 1 and an empty text. In JSON the adapter appears by name, MAC and index. With no
// stations the command ends in kNoAnswer.
TEST_F(RavctlTest, DiscoverListsWhatEachStationSaidOfItself) {
  sta().kind = 1;
  sta().discoveryMmv = 2;
  sta().discoveryText = "kitchen plug";
  fake::Station& far = net().add(kAdapter, "00:1F:84:00:00:02");
  far.kind = 2;
  Outcome r = RunRavctl({"discover"});
  EXPECT_EQ(r.exit, ravctl::kOk) << r.err;
  EXPECT_EQ(r.out,
            "02:00:00:00:00:0A  00:1F:84:0A:BC:DE  kind 1 (local)  mmv 2  kitchen plug\n"
            "02:00:00:00:00:0A  00:1F:84:00:00:02  kind 2  mmv 1  \n");

  r = RunRavctl({"discover", "--json"});
  EXPECT_EQ(r.exit, ravctl::kOk) << r.err;
  EXPECT_TRUE(Has(r.out, "\"station\": \"00:1F:84:0A:BC:DE\",\n      \"adapter\": {\n        \"name\": \"rvh0\",\n"
                         "        \"mac\": \"02:00:00:00:00:0A\",\n        \"index\": 1\n      },\n"
                         "      \"attached\": true,\n      \"kind\": 1,\n"
                         "      \"mmv\": 2,\n      \"text\": \"kitchen plug\""))
      << r.out;

  net().stations.clear();
  r = RunRavctl({"discover"});
  EXPECT_EQ(r.exit, ravctl::kNoAnswer);
  EXPECT_EQ(r.err, "ravctl: no station answered\n");
}

}  // namespace
