// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/platform/adapter_lock"
#include "core/platform/adapter_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/platform/platform_log.h"

namespace platform {

namespace {

// Shared by all users: sticky like /tmp, so nobody removes another's file.
constexpr mode_t kSharedFolderMode = 01777;
constexpr mode_t kPrivateFolderMode = 0700;
// flock() needs only a descriptor open for reading: the other users of a
// shared folder open the file read-only.
constexpr mode_t kLockFileMode = 0644;

std::vector<std::string> DefaultFolders() {
  std::vector<std::string> folders = {"/run/lock/ravlink"};
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') folders.push_back(std::string(runtime) + "/ravlink");
  return folders;
}

// A folder of our own making gets its mode whatever the umask; one that was
// there must be a real folder (a symbolic link is not followed).
bool EnsureFolder(const std::string& folder, mode_t mode) {
  if (mkdir(folder.c_str(), mode) == 0) {
    if (chmod(folder.c_str(), mode) != 0) return false;
  } else if (errno != EEXIST) {
    return false;
  }
  struct stat sb;
  return lstat(folder.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

unsigned long long NetnsInode() {
  struct stat sb;
  return stat("/proc/self/ns/net", &sb) == 0 ? static_cast<unsigned long long>(sb.st_ino) : 0;
}

int OpenLockFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockFileMode);
  if (fd < 0) return -1;
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    close(fd);
    return -1;
  }
  // Readable by the other users of the folder whatever our umask was.
  if (sb.st_uid == geteuid() && (sb.st_mode & 07777) != kLockFileMode) (void)fchmod(fd, kLockFileMode);
  return fd;
}

}  // namespace

std::string AdapterLockName(const std::string& device, unsigned long long netns_inode) {
  std::string name = device;
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) c = '_';
  }
  // One name can stand for a different adapter in each network namespace.
  return name + ".net" + std::to_string(netns_inode) + ".lock";
}

AdapterLock::AdapterLock(std::vector<std::string> folders)
    : folders_(folders.empty() ? DefaultFolders() : std::move(folders)) {}

AdapterLock::~AdapterLock() {
  if (fd_ >= 0) close(fd_);
}

AdapterLock& AdapterLock::Instance() {
  // Never destroyed: exchanges may still run while static objects go away.
  static AdapterLock* lock = new AdapterLock();
  return *lock;
}

void AdapterLock::Select(const std::string& device) {
  std::lock_guard<std::mutex> lk(mu_);
  if (device == device_ && fd_ >= 0) return;
  if (fd_ >= 0) close(fd_);  // releases it, were it still held
  fd_ = -1;
  held_ = false;
  path_.clear();
  device_ = device;
  const std::string name = AdapterLockName(device, NetnsInode());
  for (size_t i = 0; i < folders_.size(); ++i) {
    // The first folder is the one all users share; later ones are private.
    const mode_t mode = i == 0 ? kSharedFolderMode : kPrivateFolderMode;
    if (!EnsureFolder(folders_[i], mode)) continue;
    const std::string path = folders_[i] + "/" + name;
    fd_ = OpenLockFile(path);
    if (fd_ >= 0) {
      path_ = path;
      dbg("<AdapterLock> %s: lock file %s", device.c_str(), path.c_str());
      return;
    }
  }
  dbg("<AdapterLock> %s: no lock file could be opened; exchanges are locked within this program only",
      device.c_str());
}

bool AdapterLock::Acquire(TimePoint deadline) {
  std::lock_guard<std::mutex> lk(mu_);
  if (!enabled_ || fd_ < 0) {
    held_ = true;
    return true;
  }
  // Another program holds it for one exchange at most; poll with a short,
  // growing pause so that the wait stays bounded by the caller's deadline.
  auto pause = std::chrono::microseconds(20);
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      dbg("<AdapterLock> flock on %s: %s; going on without it", path_.c_str(), strerror(errno));
      held_ = true;
      return true;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      dbg("<AdapterLock> %s is still in use by another program", device_.c_str());
      return false;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds(1000));
  }
}

void AdapterLock::Release() {
  std::lock_guard<std::mutex> lk(mu_);
  if (!held_) return;
  held_ = false;
  if (enabled_ && fd_ >= 0) flock(fd_, LOCK_UN);
}

std::string AdapterLock::Path() const {
  std::lock_guard<std::mutex> lk(mu_);
  return path_;
}

void AdapterLock::SetEnabled(bool on) {
  std::lock_guard<std::mutex> lk(mu_);
  enabled_ = on;
}

}  // namespace platform
