// SPDX-License-Identifier: BSD-3-Clause
// An advisory lock per adapter, shared by every process that uses the
// library: one request/confirmation exchange at a time on an adapter, across
// programs. Every program on an adapter sees every confirmation that arrives
// on it, and one program's answer must never end another program's wait.
//
// The lock is flock() on a file per adapter and network namespace, in
// /run/lock/ravlink/ (a sticky, world-writable folder, so that root and the
// users with capture rights share it), else in $XDG_RUNTIME_DIR/ravlink/.
// The kernel releases it when its holder dies, however it dies.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class AdapterLock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // folders: where to keep lock files, tried in order; empty for the
  // library's defaults.
  explicit AdapterLock(std::vector<std::string> folders = {});
  ~AdapterLock();
  AdapterLock(const AdapterLock&) = delete;
  AdapterLock& operator=(const AdapterLock&) = delete;

  // The one instance the transaction layer uses.
  static AdapterLock& Instance();

  // The adapter whose exchanges follow (its device name). Opens its lock file;
  // without one (no usable folder) exchanges are locked within the process only.
  void Select(const std::string& device);

  // Waits until this process holds the selected adapter, or until deadline;
  // true when held (also when there is no lock file to hold). Not recursive:
  // the caller counts nesting.
  bool Acquire(TimePoint deadline);
  void Release();

  // The lock file in use ("" when none).
  std::string Path() const;

  // Benchmarks measure the exchange with and without it.
  void SetEnabled(bool on);

 private:
  mutable std::mutex mu_;
  std::vector<std::string> folders_;
  std::string device_;
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
  bool enabled_ = true;
};

// The lock file's name for a device in a network namespace: characters other
// than letters, digits, '.', '_' and '-' become '_'.
std::string AdapterLockName(const std::string& device, unsigned long long netns_inode);

}  // namespace platform
