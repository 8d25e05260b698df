// SPDX-License-Identifier: BSD-3-Clause
// The far end of the veth pair, seen from a test running in the PC namespace
// of scripts/netns-run.sh: a raw packet socket on rvs0 in the stations
// namespace. A short-lived thread enters that namespace and creates the
// socket; the socket stays bound to it and is then used from any thread.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace netns {

// True when the test runs inside the harness; tests that open adapters skip
// otherwise, so they never touch the machine's own interfaces.
inline bool inside() { return getenv("RAVLINK_IN_NETNS") != nullptr; }

inline std::string host_if() {
  const char* v = getenv("RAVLINK_HOST_IF");
  return v != nullptr ? v : "rvh0";
}

// Ids of this process's threads.
inline std::set<int> thread_ids() {
  std::set<int> ids;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return ids;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ids.insert(atoi(e->d_name));
  closedir(d);
  return ids;
}

// Threads that are not among `before`, once there are none or after
// timeout_ms. A thread that was joined may stay listed for a moment (the
// kernel wakes the joiner before the task is reaped), so a check that every
// thread has gone waits for it; ids, not a count, because a thread of the
// baseline may go in the meantime as well.
inline size_t threads_beyond(const std::set<int>& before, int timeout_ms = 0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    size_t n = 0;
    for (int id : thread_ids()) n += before.count(id) == 0 ? 1 : 0;
    if (n == 0 || std::chrono::steady_clock::now() >= deadline) return n;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class Peer {
 public:
  // Opens the socket on interface ifname of the namespace named by the
  // environment variable ns_var (by default the stations namespace).
  // ok() tells whether it worked; error() why not.
  explicit Peer(const std::string& ifname = "rvs0", const char* ns_var = "RAVLINK_STA_NETNS") {
    const char* ns = getenv(ns_var);
    if (ns == nullptr) {
      error_ = std::string(ns_var) + " not set";
      return;
    }
    std::string path = std::string("/run/netns/") + ns;
    std::thread t([&] {
      int nsfd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (nsfd < 0 || setns(nsfd, CLONE_NEWNET) != 0) {
        error_ = "cannot enter " + path + ": " + strerror(errno);
        if (nsfd >= 0) close(nsfd);
        return;
      }
      close(nsfd);
      ifindex_ = static_cast<int>(if_nametoindex(ifname.c_str()));
      int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
      if (ifindex_ == 0 || fd < 0) {
        error_ = "cannot open a packet socket on " + ifname + ": " + strerror(errno);
        if (fd >= 0) close(fd);
        return;
      }
      sockaddr_ll sll{};
      sll.sll_family = AF_PACKET;
      sll.sll_protocol = htons(ETH_P_ALL);
      sll.sll_ifindex = ifindex_;
      if (bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0) {
        error_ = std::string("bind: ") + strerror(errno);
        close(fd);
        return;
      }
      fd_ = fd;
    });
    t.join();
  }
  ~Peer() {
    if (fd_ >= 0) close(fd_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

  bool Send(const std::vector<uint8_t>& frame) {
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_ifindex = ifindex_;
    sll.sll_halen = 6;
    memcpy(sll.sll_addr, frame.data(), frame.size() >= 6 ? 6 : frame.size());
    return sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&sll),
                  sizeof sll) == static_cast<ssize_t>(frame.size());
  }

  // Next frame that arrived on the interface (own transmissions skipped),
  // or nothing within timeout_ms.
  std::optional<std::vector<uint8_t>> Receive(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left < 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      std::vector<uint8_t> buf(65536);
      sockaddr_ll from{};
      socklen_t fl = sizeof from;
      ssize_t n = recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n < 0) return std::nullopt;
      if (from.sll_pkttype == PACKET_OUTGOING) continue;
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
  }

  // Next received frame with the given Ethernet type.
  std::optional<std::vector<uint8_t>> ReceiveType(uint16_t ethertype, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left < 0) return std::nullopt;
      auto f = Receive(static_cast<int>(left));
      if (!f) return std::nullopt;
      if (f->size() >= 14 && ((*f)[12] << 8 | (*f)[13]) == ethertype) return f;
    }
  }

 private:
  int fd_ = -1;
  int ifindex_ = 0;
  std::string error_;
};

}  // namespace netns
