// SPDX-License-Identifier: BSD-3-Clause
// ravctl restore (all or nothing) and station texts on a terminal, against
// the simulator inside scripts/netns-run.sh.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_text.h"
#include "support/sim_process.h"
#include "tools/ravctl_fixture.h"

namespace {

// Configured with kind 1, the control-character texts and kOther as its cco.
const char kLocal[] = "02:00:00:00:00:01";
// The only station configured with an nmk and nid, so its backup holds known key bytes.
const char kOther[] = "02:00:00:00:00:02";
// Configured with refuse_set = 73, so a write of parameter 73 to it is refused with result code 1.
const char kRefusing[] = "02:00:00:00:00:03";
// ESC ] 0 ; ... BEL retitles a terminal, ESC [ 2 J clears it, CR overwrites
// the line; 0xFF makes the whole name invalid UTF-8 (so: Latin-1).
const char kHostileName[] = "A\x1b]0;pwn\x07\x1b[2J\rX\xff";
// Besides the clear-screen sequence, the firmware text ends in a byte above 0x7F that must also be
// escaped when printed.
const char kHostileVersion[] = "V0.2.0.5RD200v2-NA\x1b[2J\x9b";
// Shown by discover, which the terminal test checks for the escaped form.
const char kHostileText[] = "adapter\x1b]0;t\x07";

std::string Config() {
  // restart_silence_ms is set before the three [station] sections, one per address above; the
  // strings are joined raw, so each constant's bytes reach the simulator unchanged.
  return std::string("restart_silence_ms = 300\n") + "[station]\nmac = " + kLocal +
         "\nkind = 1\ntext = " + kHostileText + "\nfirmware = " + kHostileVersion + "\nname = " + kHostileName +
         "\ncco = " + kOther + "\n[station]\nmac = " + kOther +
         "\nkind = 2\nfirmware = V0.2.0.5RD200v2-NA-SIM\nname = Hall\nnmk = 00112233445566778899AABBCCDDEEFF\n"
         "nid = 01020304050607\n[station]\nmac = " +
         kRefusing + "\nkind = 2\nfirmware = V0.2.0.5RD200v2-NA-SIM\nname = Attic\nrefuse_set = 73\n";
}

// Reads the whole file in binary mode, so bytes come back exactly as ravctl wrote them.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a fresh simulator started from Config in SetUp, so state changed by one test
// never reaches another.
class RavctlRestoreText : public RavctlSimTest {
 protected:
  void SetUp() override {
    RavctlSimTest::SetUp();
    // A skipped or failed base setup has no working directory or environment to run in, so the
    // simulator is not started.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string err;
    ASSERT_TRUE(sim_.Start(Config(), {}, &err)) << err;
  }
  simproc::Outcome Ravctl(const std::vector<std::string>& args) {
    // The ravctl binary comes from the RAVCTL environment variable, and the arguments follow it.
    std::vector<std::string> argv = {getenv("RAVCTL")};
    argv.insert(argv.end(), args.begin(), args.end());
    // Standard output and error are captured through files under the test directory, then handed
    // to KeepJson along with the arguments.
    const simproc::Outcome r = simproc::RunCaptured(argv, dir_ + "/out", dir_ + "/err");
    KeepJson(args, r.out);
    return r;
  }
  // The four restored parameters of a station as the simulator holds them.
  std::vector<std::string> Settings(const std::string& mac) {
    // State is read fresh on each call, so the result reflects what the simulator holds after the
    // last command.
    const std::string state = sim_.State();
    std::vector<std::string> out;
    // Always four values in this order, so index 1 is parameter 74 and two calls compare element
    // by element.
    for (unsigned id : {73u, 74u, 75u, 122u}) out.push_back(simproc::StationParam(state, mac, id));
    return out;
  }
};

// A backup of kOther is given kRefusing's address, so restore goes ahead without --force and tries
// to change every value; parameter 73 is refused partway, and all four values must end as they
// began.
TEST_F(RavctlRestoreText, RestoreIsAllOrNothing) {
  const std::string file = dir_ + "/attic.json";
  // The station's own backup is taken first, at the same path the edited file later overwrites.
  simproc::Outcome r = Ravctl({"backup", kRefusing, file});
  ASSERT_EQ(r.status, 0) << r.err;
  // The backup of another station, but with its own address: every value
  // differs from what the refusing station holds.
  const std::string other = dir_ + "/hall.json";
  // hall.json starts as a plain backup of kOther.
  ASSERT_EQ(Ravctl({"backup", kOther, other}).status, 0);
  std::string text = Contents(other);
  // Only the first occurrence of kOther's address is replaced.
  const size_t at = text.find(kOther);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::string(kOther).size(), kRefusing);
  // The temporary ofstream truncates attic.json and writes the edited text into it.
  std::ofstream(file) << text;
  const std::vector<std::string> before = Settings(kRefusing);
  // Each parameter must read back non-empty, otherwise comparing before and after would prove
  // nothing.
  for (const std::string& v : before) ASSERT_NE(v, "");
  // Else a restore that wrote the key and left it would go unnoticed.
  ASSERT_NE(before[1], simproc::StationParam(sim_.State(), kOther, 74));

  // The NMK is written first and accepted; the NID is refused: the NMK is
  // written back, and the station reads back as before.
  r = Ravctl({"restore", kRefusing, file});
  // Status 1 marks a restore that reached the station and failed there.
  EXPECT_EQ(r.status, 1) << r.err;
  // The message names the refused parameter, the station and its result code, and states that
  // earlier writes were reverted and checked by reading back.
  EXPECT_NE(r.err.find(std::string("ravctl: ") + kRefusing +
                       ": restore failed (writing parameter 73: " + kRefusing +
                       " refused it (result code 1)); nothing changed: the previous settings were written back "
                       "and read back\n"),
            std::string::npos)
      << r.err;
  // All four parameters, not just 73, must equal their values from before the restore.
  EXPECT_EQ(Settings(kRefusing), before);
}

// A backup whose station field names another address is refused with status 1 and nothing written,
// unless --force is given.
TEST_F(RavctlRestoreText, AnotherStationsBackupNeedsForce) {
  const std::string file = dir_ + "/hall.json";
  ASSERT_EQ(Ravctl({"backup", kOther, file}).status, 0);
  const std::vector<std::string> before = Settings(kLocal);
  simproc::Outcome r = Ravctl({"restore", kLocal, file});
  EXPECT_EQ(r.status, 1) << r.err;
  // The message names both the target station and the one the file came from, and points to
  // --force.
  EXPECT_NE(r.err.find(std::string(kLocal) + ": nothing written: " + file + " holds the settings of " + kOther +
                       " (--force restores them anyway)"),
            std::string::npos)
      << r.err;
  // The refused restore must leave kLocal's parameters untouched.
  EXPECT_EQ(Settings(kLocal), before);
  r = Ravctl({"restore", kLocal, file, "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With --force, kLocal now holds kOther's parameter 74.
  EXPECT_EQ(simproc::StationParam(sim_.State(), kLocal, 74), simproc::StationParam(sim_.State(), kOther, 74));
}

// Three files refused with status 2 before anything is written: a device node, a file of 102400
// bytes, and a backup whose device name holds a control byte.
TEST_F(RavctlRestoreText, UnfitBackupFilesAreRefusedBeforeReading) {
  const std::string big = dir_ + "/big.json", control = dir_ + "/control.json";
  // 100 * 1024 spaces give the 102400 bytes quoted in the expected message.
  std::ofstream(big) << std::string(100 * 1024, ' ');
  ASSERT_EQ(Ravctl({"backup", kOther, control}).status, 0);
  std::string text = Contents(control);
  // "Hall" as the name bytes of the identity block become ESC "all".
  const size_t name = text.find("48616C6C");
  ASSERT_NE(name, std::string::npos) << text;
  // Replacing two hex digits changes only the first name byte, H, to 0x1B, leaving the file
  // otherwise valid.
  text.replace(name, 2, "1B");
  std::ofstream(control) << text;
  struct Case {
    std::string file, why;
  } cases[] = {
      {"/dev/zero", "/dev/zero: not a regular file"},
      {big, big + ": too large for a backup (102400 bytes)"},
      {control, control + ": its device name holds control characters: \\x1ball"},
  };
  // Status 2 for all three refusals differs from the 1 of a restore that failed at the station.
  const std::vector<std::string> before = Settings(kOther);
  for (const Case& c : cases) {
    const simproc::Outcome r = Ravctl({"restore", kOther, c.file});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  }
  // None of the three attempts may have changed kOther's parameters.
  EXPECT_EQ(Settings(kOther), before);
}

// Every command that prints station texts runs against the simulator, and no raw control byte or
// bare 0xFF may appear in either output stream.
TEST_F(RavctlRestoreText, StationTextsNeverReachTheTerminalRaw) {
  // The restore of a missing file covers the error path, whose text is checked as well.
  const std::vector<std::vector<std::string>> commands = {
      {"info", kLocal},
      {"discover"},
      {"network"},
      {"monitor", "--count", "1", "--interval", "0.2"},
      {"restore", kLocal, "/nonexistent"},
  };
  for (const auto& args : commands) {
    // SCOPED_TRACE names the command in any failure from the inner loops.
    SCOPED_TRACE(args[0]);
    const simproc::Outcome r = Ravctl(args);
    // The five bytes are those the configured texts carry: ESC, BEL, CR, the byte 0x9B, and 0xFF.
    for (const std::string* out : {&r.out, &r.err})
      for (char c : {'\x1b', '\x07', '\r', '\x9b', '\xff'})
        EXPECT_EQ(out->find(c), std::string::npos) << "raw byte " << int(static_cast<unsigned char>(c)) << " in\n"
                                                    << *out;
  }
  const simproc::Outcome info = Ravctl({"info", kLocal});
  // Control bytes print as \xNN escapes, CR included as \x0d; the Latin-1 byte 0xFF prints as its
  // UTF-8 form C3 BF. "name" is padded to a ten-column label.
  EXPECT_NE(info.out.find("name      A\\x1b]0;pwn\\x07\\x1b[2J\\x0dX\xC3\xBF\n"), std::string::npos) << info.out;
  // A byte 0x9B that is not part of UTF-8 is escaped like a control byte.
  EXPECT_NE(info.out.find("firmware  V0.2.0.5RD200v2-NA\\x1b[2J\\x9b\n"), std::string::npos) << info.out;
  const simproc::Outcome discover = Ravctl({"discover"});
  // discover shows the kind text with its escape sequence printed as \x escapes.
  EXPECT_NE(discover.out.find("adapter\\x1b]0;t\\x07"), std::string::npos) << discover.out;
  // JSON carries the exact decoded text.
  const simproc::Outcome json = Ravctl({"info", kLocal, "--json"});
  ravctl::Json j;
  std::string why, name;
  ASSERT_TRUE(ravctl::ParseJson(json.out, &j, &why)) << why;
  ASSERT_TRUE(ravctl::GetString(j, "name", &name));
  // The JSON value holds the real control bytes, which the JSON text itself escapes, with 0xFF
  // again as UTF-8.
  EXPECT_EQ(name, "A\x1b]0;pwn\x07\x1b[2J\rX\xC3\xBF");
}

TEST_F(RavctlRestoreText, Utf8NameReadsBackTheSameEverywhere) {
  // The literal is split after \xBC because 'c' is a hex digit and would otherwise join the
  // escape.
  ASSERT_EQ(Ravctl({"rename", kOther, "K\xC3\xBC" "che"}).status, 0);
  EXPECT_NE(Ravctl({"info", kOther}).out.find("name      K\xC3\xBC" "che\n"), std::string::npos);
  ravctl::Json j;
  std::string why, name;
  ASSERT_TRUE(ravctl::ParseJson(Ravctl({"info", kOther, "--json"}).out, &j, &why)) << why;
  ASSERT_TRUE(ravctl::GetString(j, "name", &name));
  EXPECT_EQ(name, "K\xC3\xBC" "che");
  const std::string file = dir_ + "/kueche.json";
  ASSERT_EQ(Ravctl({"backup", kOther, file}).status, 0);
  ASSERT_TRUE(ravctl::ParseJson(Contents(file), &j, &why)) << why;
  ASSERT_TRUE(ravctl::GetString(j, "name", &name));
  EXPECT_EQ(name, "K\xC3\xBC" "che");
  EXPECT_NE(Ravctl({"network", "--dot"}).out.find("K\xC3\xBC" "che"), std::string::npos);
  // Bytes that would read back as other text are refused.
  const simproc::Outcome r = Ravctl({"rename", kOther, "K\xFC" "che"});
  // The Latin-1 byte 0xFC alone is not UTF-8, so rename refuses it with status 2 before writing.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("a device name must be UTF-8 text"), std::string::npos) << r.err;
}

}  // namespace
