// SPDX-License-Identifier: BSD-3-Clause
#include "station/archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <filesystem>
#include <string>

#include "support/package_maker.h"

namespace {

// Collects every name in a directory except "." and "..", so an empty set means nothing was
// written there. A directory that cannot be opened also gives an empty set.
std::set<std::string> listing(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// Reads the whole file in binary mode. A missing or unreadable file gives an empty string, because
// the stream is never filled.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool exists(const std::string& path) {
  struct stat sb;
  return lstat(path.c_str(), &sb) == 0;
}

// Gives each test a fresh private work folder with an empty "out" subfolder inside it. TearDown
// removes the work folder with everything in it.
class PackageReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so tmpl holds the created path afterwards.
    char tmpl[] = "/tmp/archive-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    work_ = tmpl;
    out_ = work_ + "/out";
    // The listing checks depend on out_ starting empty, which is why it is created here rather
    // than reused.
    ASSERT_EQ(mkdir(out_.c_str(), 0700), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing inside TearDown.
    std::filesystem::remove_all(work_, ignored);
  }

  // The result of findPackage is dereferenced without a check; the package tests show that RD200v2
  // CE exists in the table.
  const station::Package& package_ = *station::findPackage("RD200v2", "CE");
  std::string work_, out_;
};

// For each of the four archive formats, a valid package plus unrelated extras must unpack to
// exactly the wanted entries, with their exact contents.
TEST_F(PackageReader, GoodPackageInEveryFormatGivesExactlyItsFiles) {
  const testpkg::Format formats[] = {testpkg::Format::SevenZip, testpkg::Format::Zip, testpkg::Format::Tar,
                                     testpkg::Format::TarGz};
  for (testpkg::Format f : formats) {
    // Traces the format's numeric value, so a failure names the format that caused it.
    SCOPED_TRACE(static_cast<int>(f));
    std::vector<testpkg::Entry> entries = testpkg::goodEntries(package_);
    // Files a package does not need stay in the archive, also under a folder.
    entries.push_back({"readme.sh", "#!/bin/sh\nrm -rf ~\n"});
    // AE_IFDIR is the libarchive mode for a directory entry, so the archive holds a real folder
    // and not just a path prefix.
    entries.push_back({"docs/", "", AE_IFDIR});
    entries.push_back({"docs/notes.txt", "notes"});
    const std::string archive = work_ + "/good.kvr";
    ASSERT_TRUE(testpkg::writeArchive(archive, f, entries));
    std::string why;
    ASSERT_TRUE(station::extractPackage(archive, station::packageEntries(package_), out_, &why)) << why;
    std::set<std::string> expected;
    for (const station::Wanted& w : station::packageEntries(package_)) expected.insert(w.name);
    // Only the wanted names may appear. readme.sh, docs and docs/notes.txt must not be written
    // into out_.
    EXPECT_EQ(listing(out_), expected);
    for (const testpkg::Entry& e : testpkg::goodEntries(package_)) EXPECT_EQ(contents(out_ + "/" + e.path), e.data);
    // Check only: the same verdict, nothing written.
    ASSERT_TRUE(station::extractPackage(archive, station::packageEntries(package_), "", &why)) << why;
    // Empties out_ before the next format; the directory iterator is not recursive, which is
    // enough because only flat files were written.
    for (const auto& entry : std::filesystem::directory_iterator(out_)) std::filesystem::remove(entry.path());
    unlink(archive.c_str());
  }
}

// Wanted entries stored under a folder are still found, and they are written flat under their own
// names in out_.
TEST_F(PackageReader, PackageWithItsFilesInAFolderIsRead) {
  std::vector<testpkg::Entry> entries = testpkg::goodEntries(package_);
  for (testpkg::Entry& e : entries) e.path = "upgrade/" + e.path;
  const std::string archive = work_ + "/folder.kvr";
  ASSERT_TRUE(testpkg::writeArchive(archive, testpkg::Format::SevenZip, entries));
  std::string why;
  EXPECT_TRUE(station::extractPackage(archive, station::packageEntries(package_), out_, &why)) << why;
  // Expects goodEntries to put the bin image second, since the file written under kBinFile is
  // compared with entries[1].
  EXPECT_EQ(contents(out_ + "/" + station::kBinFile), entries[1].data);
}

// Each hostile case is run twice: once with out_ as the target and once with an empty folder,
// which means check only. Both runs must refuse with the case's reason text. Afterwards out_ must
// be empty, and no firmware file may exist in /tmp or in the work folder.
TEST_F(PackageReader, HostilePackagesAreRefusedWithTheirReasonAndLeaveNothing) {
  for (const testpkg::HostileCase& c : testpkg::hostileCases()) {
    SCOPED_TRACE(c.name);
    const std::string archive = work_ + "/" + c.name + ".kvr";
    ASSERT_TRUE(testpkg::makeHostile(c.name, package_, archive));
    struct stat sb;
    ASSERT_EQ(stat(archive.c_str(), &sb), 0);
    // 1 << 20 is 1 MiB.
    EXPECT_LT(sb.st_size, 1 << 20) << "the fixture itself must stay small";
    for (const std::string& dir : {out_, std::string()}) {
      std::string why;
      EXPECT_FALSE(station::extractPackage(archive, station::packageEntries(package_), dir, &why));
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    EXPECT_EQ(listing(out_), std::set<std::string>());
    EXPECT_FALSE(exists("/tmp/" + std::string(station::kFirmwareFile)));
    EXPECT_FALSE(exists(work_ + "/" + station::kFirmwareFile));
  }
}

// A second copy of the firmware under another folder matches the same wanted name, because the
// folder is ignored. The whole archive is refused and nothing is written.
TEST_F(PackageReader, WantedEntryTwiceIsRefused) {
  std::vector<testpkg::Entry> entries = testpkg::goodEntries(package_);
  entries.push_back({std::string("other/") + station::kFirmwareFile, "second image"});
  const std::string archive = work_ + "/twice.kvr";
  ASSERT_TRUE(testpkg::writeArchive(archive, testpkg::Format::Tar, entries));
  std::string why;
  EXPECT_FALSE(station::extractPackage(archive, station::packageEntries(package_), out_, &why));
  EXPECT_EQ(why, std::string("firmware image ") + station::kFirmwareFile + " is in the archive twice");
  EXPECT_EQ(listing(out_), std::set<std::string>());
}

// An empty problem string means the size is accepted.
struct SizeCase {
  station::FileKind kind;
  uint64_t size;
  const char* problem;
};

// The firmware limit 33553920 is 32 MiB minus 512 bytes (33554432 - 512). Each bound is checked on
// both sides where a case exists, and each kind rejects a size of zero.
TEST(PackageFileSizes, EachKindHasItsBounds) {
  const SizeCase cases[] = {
      {station::FileKind::Firmware, 0, "firmware image is empty"},
      {station::FileKind::Firmware, 1, ""},
      {station::FileKind::Firmware, 33553920, ""},
      {station::FileKind::Firmware, 33553921, "firmware image is too large (33553921 bytes, at most 33553920)"},
      {station::FileKind::Bin, 0, "bin image is empty"},
      {station::FileKind::Bin, 8192, ""},
      {station::FileKind::Parameter, 0, "parameter file is empty"},
      {station::FileKind::Parameter, 65536, ""},
      {station::FileKind::Parameter, 65537, "parameter file is too large (65537 bytes, at most 65536)"},
      {station::FileKind::HwVersion, 0, "hardware version file is empty"},
      {station::FileKind::HwVersion, 4097, "hardware version file is too large (4097 bytes, at most 4096)"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::string(station::kindText(c.kind)) + " " + std::to_string(c.size));
    EXPECT_EQ(station::sizeProblem(c.kind, c.size), c.problem);
  }
}

// A FIFO, a directory and a device are all rejected as not regular. An empty file is reported
// without its path, and a missing file gets the system error text. A symbolic link to a regular
// file is accepted, so links are followed.
TEST_F(PackageReader, FilesOnDiskMustBeNonEmptyRegularFiles) {
  const std::string fifo = work_ + "/fifo", empty = work_ + "/empty", good = work_ + "/good";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(empty).close();
  std::ofstream(good) << "image";
  const std::string link = work_ + "/link";
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  struct Case {
    std::string path;
    std::string problem;
  } cases[] = {
      {fifo, "firmware image " + fifo + " is not a regular file"},
      {work_, "firmware image " + work_ + " is not a regular file"},
      {"/dev/zero", "firmware image /dev/zero is not a regular file"},
      {empty, "firmware image is empty"},
      {work_ + "/none", "firmware image " + work_ + "/none: No such file or directory"},
      {good, ""},
      {link, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(station::fileProblem(station::FileKind::Firmware, c.path), c.problem);
  }
}

// The folder is created with mode 0700 and removed on destruction, contents included. Its removal
// does not follow the symbolic link, so the file outside survives. While one folder exists, a
// second one in the same process cannot be created.
TEST(PrivateFolder, RemovesEverythingButWhatLinksPointAt) {
  char tmpl[] = "/tmp/archive-keep-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string keep = tmpl, kept = keep + "/precious";
  std::ofstream(kept) << "keep me";
  std::string path;
  {
    station::PrivateFolder folder;
    std::string why;
    ASSERT_TRUE(folder.create("archive-test", &why)) << why;
    path = folder.path();
    struct stat sb;
    ASSERT_EQ(stat(path.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0700u);
    ASSERT_EQ(mkdir((path + "/sub").c_str(), 0700), 0);
    std::ofstream(path + "/sub/file") << "x";
    ASSERT_EQ(symlink(keep.c_str(), (path + "/sub/link").c_str()), 0);
    // A second folder at the same time would share the signal handler's table.
    station::PrivateFolder second;
    EXPECT_FALSE(second.create("archive-test", &why));
  }
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(contents(kept), "keep me");
  std::error_code ignored;
  std::filesystem::remove_all(keep, ignored);
}

// For each of three signals, a forked child creates a folder, tracks entries in it, writes a
// partial file, sends the path through the pipe and waits. The parent then sends the signal and
// checks the folder is gone.
TEST(PrivateFolder, SignalsRemoveItToo) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      station::PrivateFolder folder;
      std::string why;
      // Exit codes 3, 4 and 5 show how far the child got; the WIFSIGNALED check then fails and
      // prints that status.
      if (!folder.create("archive-signal", &why) || !folder.track("upgrade") || !folder.track("upgrade/file"))
        _exit(3);
      // The entries are tracked before they are created.
      mkdir((folder.path() + "/upgrade").c_str(), 0700);
      std::ofstream(folder.path() + "/upgrade/file") << "partly unpacked";
      const std::string line = folder.path() + "\n";
      if (write(pipefd[1], line.data(), line.size()) < 0) _exit(4);
      pause();
      _exit(5);
    }
    close(pipefd[1]);
    char buffer[512] = {};
    // Reads one byte less than the buffer holds, so the zero-filled buffer stays terminated. The
    // whole line is expected to arrive in a single read.
    ASSERT_GT(read(pipefd[0], buffer, sizeof buffer - 1), 0);
    close(pipefd[0]);
    std::string path(buffer);
    // Drops the newline that the child appended.
    path.pop_back();
    EXPECT_TRUE(exists(path + "/upgrade/file"));
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The process still ends by the signal, as it would have without the folder.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_FALSE(exists(path));
  }
}

struct VersionCase {
  const char* version;
  bool upToDate;
};

TEST(UpToDate, OnlyTheTargetVersionOfTheStationsOwnModel) {
  const VersionCase cases[] = {
      {"V0.2.0.9RD200v2-NA-2_3_1", true},  {"V0.2.0.9RD100-US-2_3_1", true},
      {"V0.2.0.8RD400v2-EU-2_3_1", true},  {"V0.2.0.8RD300v2-CE-SIM", true},
      {"V0.2.0.5RD200v2-NA-2_0_5", false}, {"V0.2.0.8RD200v2-NA-2_3_1", false},  // another model's target
      {"V0.2.0.9RD400v2-EU-2_3_1", false}, {"V0.2.0.9XX-EU", false},              // no package for the model
      {"", false},                         {"V0.2.0.9", false},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(station::runsTargetVersion(c.version), c.upToDate);
  }
}

}  // namespace
