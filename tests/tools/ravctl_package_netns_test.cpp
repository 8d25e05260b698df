// SPDX-License-Identifier: BSD-3-Clause
// ravctl upgrade with packages that must not reach a station: hostile
// archives, empty or implausible files, and a station that already runs the
// package's version. Runs against the simulator inside scripts/netns-run.sh.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "station/packages.h"
#include "support/package_maker.h"
#include "support/sim_process.h"
#include "tools/ravctl_fixture.h"

namespace {

// Drives the ravctl binary named by the RAVCTL environment variable against a simulated station
// and checks that refused packages leave no trace. Each test starts the simulator from Config with
// a chosen firmware string and runs ravctl through Ravctl with TMPDIR pointed at a fresh folder.
// It then reads the simulator state: Requests counts what reached the station, and
// AnySectionWritten looks for written image sections. Listing and Contents confirm that the
// package folder, the archive bytes and the temporary folder are unchanged afterwards.
const char kStation[] = "02:00:00:00:00:01";

// Builds the configuration for the single station kStation. Only the reported firmware varies and
// upgraded_firmware stays fixed, so each test chooses whether the station starts behind that
// version or already at it.
std::string Config(const std::string& firmware) {
  return std::string("restart_silence_ms = 300\n[station]\nmac = ") + kStation +
         "\nkind = 1\nfirmware = " + firmware + "\nupgraded_firmware = V0.2.0.9RD200v2-NA-SIM\nname = Hall\n";
}

// Skips the dot entries. A folder that cannot be opened yields an empty set, which compares equal
// to the expected empty listing.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// Reads the whole file as bytes; a missing file gives an empty string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RavctlPackages : public RavctlSimTest {
 protected:
  // ASSERT inside a void helper only returns from this helper, so a failed start does not by
  // itself stop the calling test.
  void Start(const std::string& firmware) {
    std::string err;
    ASSERT_TRUE(sim_.Start(Config(firmware), {}, &err)) << err;
  }
  // mkdir fails on an existing path, so each name can be used only once per test. The failure is
  // only an EXPECT, so the test carries on with the path.
  std::string Folder(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    return path;
  }
  // Setting TMPDIR lets the tests check that ravctl leaves no scratch files behind. Output is
  // captured through files in dir_ and passed to KeepJson together with the arguments.
  simproc::Outcome Ravctl(const std::vector<std::string>& args, const std::string& tmpdir) {
    std::vector<std::string> argv = {getenv("RAVCTL")};
    argv.insert(argv.end(), args.begin(), args.end());
    const simproc::Outcome r = simproc::RunCaptured(argv, dir_ + "/out", dir_ + "/err", {"TMPDIR=" + tmpdir});
    KeepJson(args, r.out);
    return r;
  }
  // Requests the simulator answered (the counter is absent while zero).
  uint64_t Requests() {
    // The state must mention the station; otherwise a zero count could simply mean the station is
    // missing.
    const std::string state = sim_.State();
    EXPECT_NE(state.find(kStation), std::string::npos) << state;
    uint64_t n = 0;
    simproc::JsonNumber(state, "requests", &n);
    return n;
  }
  // Finding any one of the three section keys means something was flashed.
  bool AnySectionWritten() {
    const std::string state = sim_.State();
    for (const char* key : {"binimage", "microcode", "paramconfig00"})
      if (simproc::SectionOf(state, key).found) return true;
    return false;
  }

  // Dereferenced without a null check, so findPackage must know these two arguments.
  const station::Package& own_ = *station::findPackage("RD200v2", "NA");
};

TEST_F(RavctlPackages, HostilePackagesAreRefusedBeforeAnythingIsSent) {
  Start("V0.2.0.5RD200v2-NA-SIM");
  // Each hostile case gets its own package and temporary folders because Folder cannot reuse a
  // name.
  for (const testpkg::HostileCase& c : testpkg::hostileCases()) {
    SCOPED_TRACE(c.name);
    const std::string folder = Folder(std::string("pkg-") + c.name), tmp = Folder(std::string("tmp-") + c.name);
    const std::string archive = folder + "/" + own_.archive;
    ASSERT_TRUE(testpkg::makeHostile(c.name, own_, archive));
    const std::string bytes = Contents(archive);
    const simproc::Outcome r = Ravctl({"upgrade", kStation, "--package", archive, "--wait", "5000"}, tmp);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ravctl: nothing sent: archive " + own_.archive + " refused: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // Nothing reached the station, nothing stayed on disk.
    EXPECT_EQ(Requests(), 0u);
    EXPECT_EQ(Listing(tmp), std::set<std::string>());
    // The archive must remain the only file in its folder and keep its bytes, so refusal neither
    // extracted nor rewrote it.
    EXPECT_EQ(Listing(folder), std::set<std::string>{own_.archive});
    EXPECT_EQ(Contents(archive), bytes);
  }
  // Checked once after the loop because sections accumulate in the simulator state across all
  // cases.
  EXPECT_FALSE(AnySectionWritten());
}

TEST_F(RavctlPackages, EmptyOrImplausibleRawFilesAreNotSentEvenForced) {
  Start("V0.2.0.5RD200v2-NA-SIM");
  const std::string tmp = Folder("tmp");
  // good is 2000 bytes, empty has zero bytes, and big is 70 * 1024 = 71680 bytes, above the 65536
  // limit quoted in the last expected message.
  const std::string good = dir_ + "/good.bin", empty = dir_ + "/empty.bin", big = dir_ + "/big.bin";
  std::ofstream(good) << testpkg::filler("good", 2000);
  std::ofstream(empty).close();
  std::ofstream(big) << testpkg::filler("big", 70 * 1024);
  struct Case {
    std::string firmware, bin, param, why;
  } cases[] = {
      {empty, good, good, "nothing sent: firmware image is empty (" + empty + ")"},
      {good, empty, good, "nothing sent: bin image is empty (" + empty + ")"},
      {good, good, empty, "nothing sent: parameter file is empty (" + empty + ")"},
      // A firmware image given as the parameter file is some other file.
      {good, good, big, "nothing sent: parameter file is too large (71680 bytes, at most 65536) (" + big + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const simproc::Outcome r = Ravctl(
        {"upgrade", kStation, "--firmware", c.firmware, "--bin", c.bin, "--param", c.param, "--force"}, tmp);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ravctl: " + c.why + "\n"), std::string::npos) << r.err;
  }
  // Checked after all four runs, so none of them may have reached the station.
  EXPECT_EQ(Requests(), 0u);
  EXPECT_FALSE(AnySectionWritten());
}

TEST_F(RavctlPackages, UpToDateStationIsFlashedOnlyWhenForced) {
  // The station starts at the same version as upgraded_firmware, so it is already up to date.
  Start("V0.2.0.9RD200v2-NA-SIM");
  const std::string tmp = Folder("tmp"), folder = Folder("packages");
  const std::string archive = folder + "/" + own_.archive;
  ASSERT_TRUE(testpkg::writeArchive(archive, testpkg::Format::SevenZip, testpkg::goodEntries(own_)));

  // Without --force, ravctl exits with status 0 but sends nothing; both the plain and the --json
  // output are checked.
  simproc::Outcome r = Ravctl({"upgrade", kStation, "--package", archive}, tmp);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kStation) +
                       ": up to date (V0.2.0.9RD200v2-NA-SIM); nothing sent (--force flashes it again)\n");
  r = Ravctl({"upgrade", kStation, "--package", archive, "--json"}, tmp);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"result\": \"up to date\""), std::string::npos) << r.out;
  EXPECT_FALSE(AnySectionWritten());
  // A nonzero count shows the version was actually queried rather than the station being skipped.
  EXPECT_GT(Requests(), 0u) << "the station was asked for its version";
  EXPECT_EQ(Listing(tmp), std::set<std::string>());

  // The forced run must write all three sections completely and still leave the temporary folder
  // empty.
  r = Ravctl({"upgrade", kStation, "--package", archive, "--force", "--wait", "20000"}, tmp);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(std::string(kStation) + ": upgraded to V0.2.0.9RD200v2-NA-SIM"), std::string::npos) << r.out;
  const std::string state = sim_.State();
  for (const char* key : {"binimage", "microcode", "paramconfig00"})
    EXPECT_TRUE(simproc::SectionOf(state, key).complete) << key;
  EXPECT_EQ(Listing(tmp), std::set<std::string>());
}

}  // namespace
