// SPDX-License-Identifier: BSD-3-Clause
// Firmware-transfer rate against the station simulator over the veth pair,
// next to the round-trip floor of the same link: a bare request/reply
// exchanged through a raw packet socket, without the library. Also what an
// opened library costs while nobody uses it: wake-ups of its threads and CPU
// time over 10 s.
//
// Run through bench/run_upgrade_bench.sh (network namespaces, root).
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/n2/l2_layer.h"
#include "core/platform/adapter_lock.h"
#include "core/wire/catalogue.h"
#include "ravlink.h"
#include "support/netns_peer.h"
#include "support/hex.h"
#include "support/sim_process.h"

namespace {

using testhex::Sha256Hex;

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

const char kStationText[] = "02:00:00:00:00:01";
const uint8_t kStation[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const char kDpw[] = "benchmark device password";
// 4 << 20 is 4 MiB. main prints the rate as 4.0 / seconds and labels it "4 MiB", so those must
// change along with this constant.
constexpr size_t kImageSize = 4u << 20;
// Sets how many timed exchanges go into each floor sample. PingFloor runs 200 more as warm-up,
// BlockFloor sends this many blocks, and MeasureLockCost gives each round half of it plus 50.
constexpr int kPings = 4000;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Stats {
  double mean_us = 0;
  double median_us = 0;
  int lost = 0;
};

// rtts is taken by value because nth_element reorders it. For an even count the upper middle is
// taken: with 4000 samples, index 2000 is the 2001st smallest. An empty vector leaves mean and
// median at 0 and only carries lost through.
Stats Summarise(std::vector<double> rtts, int lost) {
  Stats s;
  s.lost = lost;
  if (rtts.empty()) return s;
  double sum = 0;
  for (double v : rtts) sum += v;
  s.mean_us = sum / static_cast<double>(rtts.size());
  std::nth_element(rtts.begin(), rtts.begin() + static_cast<long>(rtts.size() / 2), rtts.end());
  s.median_us = rtts[rtts.size() / 2];
  return s;
}

// A raw packet socket on the PC's adapter, exchanging MMV 2 vendor messages
// with the station directly.
class RawLink {
 public:
  // The ETH_P_ALL socket also sees the frames this process sends, which Exchange has to skip. ok_
  // stays false if the socket, the interface index, the adapter's MAC or the bind fails. host_
  // becomes the source address of every request.
  explicit RawLink(const std::string& ifname) {
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    ifindex_ = static_cast<int>(if_nametoindex(ifname.c_str()));
    char text[20] = {0};
    if (fd_ < 0 || ifindex_ == 0 || ravlink_GetMacAddress(ifname.c_str(), text) != 1) return;
    ravlink_ConvertMACAddress(text, host_);
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ALL);
    sll.sll_ifindex = ifindex_;
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&sll), sizeof sll) == 0;
  }
  ~RawLink() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

  // One exchange: the request's body after the message id; true when the
  // confirmation with the same id arrived within timeout_ms.
  bool Exchange(uint16_t mmtype, uint8_t id, const Bytes& body, int timeout_ms) {
    Bytes f(kStation, kStation + 6);
    f.insert(f.end(), host_, host_ + 6);
    const uint8_t hdr[] = {0x89, 0x12, 0x02, static_cast<uint8_t>(mmtype), static_cast<uint8_t>(mmtype >> 8),
                           0x00, 0x00, 0x00, 0x1F, 0x84, id};
    f.insert(f.end(), hdr, hdr + sizeof hdr);
    f.insert(f.end(), body.begin(), body.end());
    if (f.size() < 60) f.resize(60, 0);
    if (send(fd_, f.data(), f.size(), 0) != static_cast<ssize_t>(f.size())) return false;
    // One deadline covers the whole wait, so unrelated frames that wake poll do not extend it.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    uint8_t buf[2048];
    for (;;) {
      // Remaining time is truncated to whole milliseconds. With 0.4 ms left, poll gets 0, returns
      // at once and the exchange fails unless a frame is already waiting.
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left < 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      sockaddr_ll from{};
      socklen_t fl = sizeof from;
      const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      // At least 23 bytes are needed so that buf[22], the id, can be read. PACKET_OUTGOING drops
      // this socket's copy of the request just sent.
      if (n < 23 || from.sll_pkttype == PACKET_OUTGOING) continue;
      // The confirmation type is taken as the request type plus one and compared byte by byte at
      // 15-16. Ids are 8 bits and repeat every 256 exchanges, so only the id at 22 tells one
      // exchange's reply from an older one.
      const uint16_t cnf = static_cast<uint16_t>(mmtype + 1);
      if (memcmp(buf + 6, kStation, 6) == 0 && buf[12] == 0x89 && buf[13] == 0x12 &&
          buf[15] == static_cast<uint8_t>(cnf) && buf[16] == static_cast<uint8_t>(cnf >> 8) && buf[22] == id)
        return true;
    }
  }

 private:
  int fd_ = -1;
  int ifindex_ = 0;
  uint8_t host_[6] = {0};
  bool ok_ = false;
};

// GET_PARAM of parameter 75, back to back.
Stats PingFloor(RawLink& raw) {
  // The first 200 exchanges are not timed, but their failures still count in lost.
  std::vector<double> rtts;
  int lost = 0;
  const Bytes body = {75, 0};
  for (int i = 0; i < kPings + 200; ++i) {
    const auto t0 = Clock::now();
    const bool ok = raw.Exchange(wire::msg::APFW_GET_PARAM.req, static_cast<uint8_t>(i), body, 1000);
    const auto t1 = Clock::now();
    if (!ok) {
      ++lost;
    } else if (i >= 200) {  // the first ones warm caches up
      rtts.push_back(Micros(t1 - t0));
    }
  }
  return Summarise(rtts, lost);
}

// A transfer's requests without the library: start, then 512-byte blocks.
Stats BlockFloor(RawLink& raw) {
  std::vector<double> rtts;
  int lost = 0;
  // Start request: the key's length in byte 2, the value 2 in byte 4, then the key's text. Only
  // its acceptance matters, and a failed start counts as one lost.
  const std::string key = "smallbinimage";
  Bytes start = {0, 0, static_cast<uint8_t>(key.size()), 0, 2};
  start.insert(start.end(), key.begin(), key.end());
  if (!raw.Exchange(wire::msg::APFW_UPGRADE.req, 0, start, 1000)) ++lost;
  for (int i = 1; i <= kPings; ++i) {
    // Block header of 7 bytes with the block number big-endian in bytes 5-6, then 512 bytes filled
    // with its low byte. For i = 4000 that is 0x0F, 0xA0 and a fill of 0xA0.
    Bytes block = {0, 0x02, 0x00, 0, 4, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    block.resize(7 + 512, static_cast<uint8_t>(i));
    const auto t0 = Clock::now();
    const bool ok = raw.Exchange(wire::msg::APFW_UPGRADE.req, static_cast<uint8_t>(i), block, 1000);
    const auto t1 = Clock::now();
    if (!ok) {
      ++lost;
    } else {
      rtts.push_back(Micros(t1 - t0));
    }
  }
  return Summarise(rtts, lost);
}

struct Transfer {
  bool ok = false;
  double seconds = 0;
  double per_request_us = 0;
};

// Opens the library afresh for each run and closes it on every path. The transfer counts as ok
// only when the library returns 1 and the simulator's "binimage" section is complete with a
// SHA-256 equal to that of data.
Transfer RunLibrary(simproc::Simulator& sim, const std::string& path, const Bytes& data, unsigned mmv) {
  Transfer t;
  ravlink_ini();
  if (ravlink_open_by_devicename(netns::host_if().c_str(), kStationText, kDpw) != 1) {
    ravlink_close();
    return t;
  }
  ravlink_set_mmv(mmv);
  tS_UpgradeErrorInfo info{};
  const auto t0 = Clock::now();
  const unsigned char ok = ravlink_upgrade(path.c_str(), 0, &info);
  const auto t1 = Clock::now();
  ravlink_close();
  const simproc::Section s = simproc::SectionOf(sim.State(), "binimage");
  t.ok = ok == 1 && s.complete && s.sha256 == Sha256Hex(data);
  if (ok != 1) fprintf(stderr, "transfer failed: %d %s\n", info.ErrorCode, info.ErrorText);
  t.seconds = std::chrono::duration<double>(t1 - t0).count();
  // Start, the full blocks and the last (here empty) block.
  const double requests = static_cast<double>(data.size() / 512 + 2);
  t.per_request_us = t.seconds * 1e6 / requests;
  return t;
}

struct LockCost {
  bool ok = false;
  Stats with_lock, without_lock;
};

// GET_PARAM through the library at MMV 2, in rounds that take turns with and
// without the adapter lock shared with other programs, so that the machine's
// load changes show in both.
LockCost MeasureLockCost() {
  // Rounds 0, 2 and 4 run with the lock and 1, 3 and 5 without. Each runs 2050 calls and times all
  // but the first 50, so each side gets 6000 samples. Failures are counted in the warm-up calls
  // too.
  LockCost r;
  ravlink_ini();
  ravlink_set_mmv(2);
  if (ravlink_open_by_devicename(netns::host_if().c_str(), kStationText, kDpw) != 1) {
    ravlink_close();
    return r;
  }
  std::vector<double> with, without;
  int lost_with = 0, lost_without = 0;
  constexpr int kRounds = 6;
  for (int round = 0; round < kRounds; ++round) {
    const bool lock = round % 2 == 0;
    platform::AdapterLock::Instance().SetEnabled(lock);
    for (int i = 0; i < kPings / 2 + 50; ++i) {
      tS_APFW_GET_PARAM_Result res{};
      const auto t0 = Clock::now();
      Exec_APFW_GET_PARAM(75, &res);
      const auto t1 = Clock::now();
      if (res.status != RAVLINK_STATUS_DECODED) {
        // The conditional yields an lvalue, so this increments whichever counter belongs to the
        // current round.
        ++(lock ? lost_with : lost_without);
        continue;
      }
      Free_APFW_GET_PARAM_CNF(&res.cnf);
      if (i >= 50) (lock ? with : without).push_back(Micros(t1 - t0));
    }
  }
  // Leaves the lock enabled for the transfers that run after this.
  platform::AdapterLock::Instance().SetEnabled(true);
  ravlink_close();
  r.with_lock = Summarise(with, lost_with);
  r.without_lock = Summarise(without, lost_without);
  r.ok = !with.empty() && !without.empty();
  return r;
}

// Context switches of one thread so far (voluntary + involuntary): each is a
// wake-up of a sleeping thread or a preemption of a running one.
uint64_t ThreadSwitches(int tid) {
  // Sums both counters from the thread's status file. If the file cannot be read, nothing matches
  // and the result is 0.
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  uint64_t n = 0;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      n += std::stoull(line.substr(line.find(':') + 1));
  }
  return n;
}

double ProcessCpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Idle {
  bool ok = false;
  size_t threads = 0;
  uint64_t wakeups = 0;
  double cpu_s = 0;
  double seconds = 0;
};

// The library opened on the adapter and left alone: the wake-ups of the
// threads it started and the CPU time of the whole process (this thread only
// sleeps) over the period.
Idle MeasureIdle(std::chrono::seconds period) {
  Idle r;
  // The threads present before opening are recorded, so that after the open only the new ids are
  // counted as the library's.
  const std::set<int> before = netns::thread_ids();
  ravlink_ini();
  if (ravlink_open_by_devicename(netns::host_if().c_str(), kStationText, kDpw) != 1) {
    ravlink_close();
    return r;
  }
  // Let the threads settle into their idle state first.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<int> mine;
  for (int id : netns::thread_ids())
    if (before.count(id) == 0) mine.push_back(id);
  std::vector<uint64_t> start;
  for (int id : mine) start.push_back(ThreadSwitches(id));
  const double cpu0 = ProcessCpuSeconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(period);
  // CPU time is read before ravlink_close, so the cost of closing stays out of the idle figure.
  const double cpu1 = ProcessCpuSeconds();
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // Each thread's wake-ups are the change in its switch count since the start of the period.
  for (size_t i = 0; i < mine.size(); ++i) r.wakeups += ThreadSwitches(mine[i]) - start[i];
  ravlink_close();
  r.threads = mine.size();
  r.cpu_s = cpu1 - cpu0;
  r.ok = true;
  return r;
}

}  // namespace

int main() {
  if (!netns::inside() || getenv("RAVLINK_SIM") == nullptr) {
    fprintf(stderr, "run through bench/run_upgrade_bench.sh (namespace harness, RAVLINK_SIM)\n");
    return 2;
  }
  simproc::Simulator sim;
  std::string err;
  if (!sim.Start(std::string("[station]\nmac = ") + kStationText + "\npassword = " + kDpw + "\n", {}, &err)) {
    fprintf(stderr, "simulator: %s\n", err.c_str());
    return 1;
  }

  // A fixed seed gives the same image on every run. It is written to a file because
  // ravlink_upgrade takes a path, and it is unlinked after the last transfer.
  Bytes data(kImageSize);
  std::mt19937 rng(1);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  const std::string path = "/tmp/ravlink-bench-image.bin";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

  // The floors before and after the library's runs, averaged: the machine's
  // load changes during a run and shows in both.
  Stats ping, block;
  // Each call opens its own RawLink and closes it on return, so no raw socket is open while the
  // library is measured.
  auto floors = [&](Stats* p, Stats* b) {
    RawLink raw(netns::host_if());
    if (!raw.ok()) return false;
    *p = PingFloor(raw);
    *b = BlockFloor(raw);
    return true;
  };
  Stats ping_before, block_before, ping_after, block_after;
  if (!floors(&ping_before, &block_before)) {
    fprintf(stderr, "cannot open a packet socket on %s\n", netns::host_if().c_str());
    return 1;
  }
  // Order of runs: floors, idle, lock cost, the MMV 2 and MMV 1 transfers, then floors again. The
  // library's runs are framed by both floor samples.
  const Idle idle = MeasureIdle(std::chrono::seconds(10));
  const LockCost lock_cost = MeasureLockCost();
  const Transfer mmv2 = RunLibrary(sim, path, data, 2);
  const Transfer mmv1 = RunLibrary(sim, path, data, 1);
  if (!floors(&ping_after, &block_after)) return 1;
  // Means and medians are averaged over the two samples and losses are added, hence "2 x kPings"
  // in the output.
  ping.mean_us = (ping_before.mean_us + ping_after.mean_us) / 2;
  ping.median_us = (ping_before.median_us + ping_after.median_us) / 2;
  ping.lost = ping_before.lost + ping_after.lost;
  block.mean_us = (block_before.mean_us + block_after.mean_us) / 2;
  block.median_us = (block_before.median_us + block_after.median_us) / 2;
  block.lost = block_before.lost + block_after.lost;
  unlink(path.c_str());
  sim.Stop();

  printf("Firmware transfer against the simulator over the veth pair\n");
  printf("  round-trip floor, raw GET_PARAM at MMV 2:      mean %8.1f us  median %8.1f us  (2 x %d exchanges, %d lost)\n",
         ping.mean_us, ping.median_us, kPings, ping.lost);
  printf("  round-trip floor, raw 512-byte block, MMV 2:  mean %8.1f us  median %8.1f us  (2 x %d exchanges, %d lost)\n",
         block.mean_us, block.median_us, kPings, block.lost);
  for (const auto& run : {std::make_pair(2, mmv2), std::make_pair(1, mmv1)}) {
    const Transfer& t = run.second;
    // Per-block time is compared with the mean floors, while the lock section below uses the
    // median GET_PARAM floor.
    printf("  library, 4 MiB at MMV %d: %s  %6.2f s  %7.2f MiB/s  %8.1f us per block  "
           "ratio %.2f to the GET_PARAM floor, %.2f to the block floor\n",
           run.first, t.ok ? "identical" : "FAILED   ", t.seconds, 4.0 / t.seconds, t.per_request_us,
           t.per_request_us / ping.mean_us, t.per_request_us / block.mean_us);
  }
  printf("  target: per-block time within 1.5x of the floor (MMV 2)\n");
  if (lock_cost.ok) {
    const Stats& w = lock_cost.with_lock;
    const Stats& wo = lock_cost.without_lock;
    printf("Library round trip, GET_PARAM at MMV 2, rounds taking turns (%d + %d lost)\n", w.lost, wo.lost);
    printf("  with the adapter lock shared by programs:    median %8.1f us  ratio %.2f to the floor\n",
           w.median_us, w.median_us / ping.median_us);
    printf("  without it (the ratio printed before):       median %8.1f us  ratio %.2f to the floor\n",
           wo.median_us, wo.median_us / ping.median_us);
    // Relative cost of the lock: a median of 110 us with it against 100 us without prints 10.0 %.
    printf("  the lock costs %.1f %% of the round trip (target: at most 10 %%)\n",
           (w.median_us - wo.median_us) * 100 / wo.median_us);
  } else {
    printf("Library round trip: could not open %s\n", netns::host_if().c_str());
  }
  if (idle.ok) {
    printf("Opened library left idle for %.1f s (%zu threads of its own)\n", idle.seconds, idle.threads);
    printf("  wake-ups of its threads: %llu (%.1f per second)\n", static_cast<unsigned long long>(idle.wakeups),
           static_cast<double>(idle.wakeups) / idle.seconds);
    printf("  CPU time of the process: %.1f ms (%.3f %% of a core)\n", idle.cpu_s * 1e3,
           idle.cpu_s * 100 / idle.seconds);
  } else {
    printf("Opened library left idle: could not open %s\n", netns::host_if().c_str());
  }
  printf("  target: 0 wake-ups when idle\n");
  // The exit status depends on both transfers being verified and on the idle and lock measurements
  // having opened the library. Floor losses and missed targets do not change it.
  return mmv1.ok && mmv2.ok && idle.ok && lock_cost.ok ? 0 : 1;
}
