// SPDX-License-Identifier: BSD-3-Clause
// The per-adapter lock shared by the programs on one adapter: files, modes,
// waits bounded by a deadline, and release when the holder dies.
#include "core/platform/adapter_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using platform::AdapterLock;

// Traced from the cases: '/' and ' ' become '_' while dots and dashes stay, so "../x y/z" gives
// ".._x_y_z". The namespace number follows as ".net<n>.lock", and an empty device still gets a
// name.
TEST(AdapterLockName, KeepsPlainNamesAndTheNamespace) {
  struct Case {
    const char* device;
    unsigned long long netns;
    const char* name;
  } cases[] = {
      {"rvh0", 4026531840ull, "rvh0.net4026531840.lock"},
      {"enp0s31f6", 1, "enp0s31f6.net1.lock"},
      {"br-lan.10", 7, "br-lan.10.net7.lock"},
      // No separator or other odd byte can make a path out of a device name.
      {"../x y/z", 2, ".._x_y_z.net2.lock"},
      {"", 3, ".net3.lock"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::AdapterLockName(c.device, c.netns), c.name) << c.device;
}

// Each test works in its own new directory under /tmp, which is removed again afterwards.
class AdapterLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ravlink_lock_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir_ + "'").c_str()), 0); }
  std::string dir_;
};

// Two locks on the same folder and adapter resolve to the same file. b's wait fails, but only once
// its 80 ms deadline has passed. After a releases, b gets the lock at once, and a third lock for
// rvh1 uses a different file, so it succeeds while b still holds rvh0.
TEST_F(AdapterLockTest, OneHolderAtATimeAndAWaitEndsAtItsDeadline) {
  AdapterLock a({dir_ + "/shared"}), b({dir_ + "/shared"});
  a.Select("rvh0");
  b.Select("rvh0");
  ASSERT_EQ(a.Path(), b.Path());
  ASSERT_FALSE(a.Path().empty());
  ASSERT_TRUE(a.Acquire(Clock::now()));
  const auto t0 = Clock::now();
  EXPECT_FALSE(b.Acquire(t0 + std::chrono::milliseconds(80)));
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(80));
  a.Release();
  EXPECT_TRUE(b.Acquire(Clock::now()));
  // Another adapter is another lock.
  AdapterLock c({dir_ + "/shared"});
  c.Select("rvh1");
  EXPECT_TRUE(c.Acquire(Clock::now()));
}

// The umask 077 is in force while Select creates the folder and file. They still end up 01777 and
// 0644, so AdapterLock sets these modes itself rather than leaving them to the umask.
TEST_F(AdapterLockTest, TheSharedFolderIsStickyAndWritableByAll) {
  const mode_t old = umask(077);
  AdapterLock a({dir_ + "/shared"});
  a.Select("rvh0");
  umask(old);
  struct stat sb;
  ASSERT_EQ(stat((dir_ + "/shared").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 07777, 01777u);
  ASSERT_EQ(stat(a.Path().c_str(), &sb), 0);
  EXPECT_TRUE(S_ISREG(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 07777, 0644u);
}

// Folders are tried in the order given. One that is itself a symbolic link is skipped, and so is
// one where the lock file's name is a link. The link's target is never created, which the final
// lstat confirms.
TEST_F(AdapterLockTest, LinksPlantedAtTheFolderOrFileAreNotFollowed) {
  ASSERT_EQ(mkdir((dir_ + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), (dir_ + "/linked").c_str()), 0);
  AdapterLock a({dir_ + "/linked", dir_ + "/private"});
  a.Select("rvh0");
  // The linked folder was passed over for the next one.
  EXPECT_EQ(a.Path().rfind(dir_ + "/private/", 0), 0u);

  // A link where the lock file would be: that folder is passed over too.
  ASSERT_EQ(mkdir((dir_ + "/trap").c_str(), 0700), 0);
  // The lock file's name is the last component of a's path, so the planted link sits exactly where
  // b would put its file.
  const std::string name = a.Path().substr(a.Path().rfind('/') + 1);
  ASSERT_EQ(symlink((dir_ + "/elsewhere/target").c_str(), (dir_ + "/trap/" + name).c_str()), 0);
  AdapterLock b({dir_ + "/trap", dir_ + "/private"});
  b.Select("rvh0");
  EXPECT_EQ(b.Path(), a.Path());
  struct stat sb;
  EXPECT_NE(lstat((dir_ + "/elsewhere/target").c_str(), &sb), 0);
}

// When no folder can be used, Path() is empty and Acquire reports success at once, so callers go
// on without a lock.
TEST_F(AdapterLockTest, WithoutAnyUsableFolderExchangesGoOnUnlocked) {
  AdapterLock a({dir_ + "/missing/deeper"});
  a.Select("rvh0");
  EXPECT_TRUE(a.Path().empty());
  EXPECT_TRUE(a.Acquire(Clock::now()));
  a.Release();
}

// The child takes the lock and then pauses forever. The parent sees a 30 ms wait fail, kills and
// reaps the child, and must then get the lock well inside 500 ms: the lock goes away with its
// holder, not after a timeout.
TEST_F(AdapterLockTest, AHolderThatDiesReleasesTheAdapterAtOnce) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    AdapterLock held({dir_ + "/shared"});
    held.Select("rvh0");
    if (!held.Acquire(Clock::now())) _exit(1);
    const char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  // Blocks until the child writes its byte, which it does only after Acquire succeeded. The
  // failing wait below therefore cannot run before the child holds the lock.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);

  AdapterLock waiting({dir_ + "/shared"});
  waiting.Select("rvh0");
  EXPECT_FALSE(waiting.Acquire(Clock::now() + std::chrono::milliseconds(30)));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  const auto t0 = Clock::now();
  EXPECT_TRUE(waiting.Acquire(t0 + std::chrono::seconds(5)));
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500));
}

}  // namespace
