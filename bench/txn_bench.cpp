// SPDX-License-Identifier: BSD-3-Clause
// Transactions against the station simulator over the veth pair, next to
// the floor of the same link: bare request/reply exchanges through a raw
// packet socket, without the library (an encrypting one for MMV 1), one
// sleeping until the answer and one polling for it. Library and floors take
// turns, round after round, so that the machine's load changes show in all;
// medians, 99th percentiles and CPU per transaction.
// Then the same under a flood of another confirmation type from the
// station's address, and one discovery of a network of 254 stations.
//
// Run through bench/run_txn_bench.sh (network namespaces, root).
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/n2/encryption_manager.h"
#include "core/n2/l2_layer.h"
#include "core/wire/catalogue.h"
#include "core/wire/matcher.h"
#include "core/wire/vendor_frame.h"
#include "ravlink.h"
#include "support/netns_peer.h"
#include "support/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

const char kStationText[] = "02:00:00:00:00:01";
const uint8_t kStation[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const char kDpw[] = "benchmark device password";
constexpr int kRounds = 5;
constexpr int kPerTurn = 1000;
constexpr int kWarmUp = 50;
constexpr int kFloodTransactions = 20000;
constexpr int kFloodRate = 100000;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Samples of one kind over every round, and the CPU they took.
struct Series {
  std::vector<double> us;
  double cpu_s = 0;
  int count = 0;  // transactions timed (CPU is per these)
  int lost = 0;
  double worst_us = 0;

  void Add(double v) {
    us.push_back(v);
    worst_us = std::max(worst_us, v);
  }
  double Quantile(double q) const {
    if (us.empty()) return 0;
    std::vector<double> s = us;
    const size_t i = std::min(s.size() - 1, static_cast<size_t>(q * static_cast<double>(s.size())));
    std::nth_element(s.begin(), s.begin() + static_cast<long>(i), s.end());
    return s[i];
  }
  double CpuPerTxUs() const { return count > 0 ? cpu_s * 1e6 / count : 0; }
};

// Runs n timed exchanges (after kWarmUp untimed ones) and adds them to s.
void Turn(Series* s, int n, const std::function<bool(int)>& exchange) {
  for (int i = 0; i < kWarmUp; ++i) exchange(i);
  const double cpu0 = CpuSeconds();
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    const bool ok = exchange(kWarmUp + i);
    const auto t1 = Clock::now();
    if (ok)
      s->Add(Micros(t1 - t0));
    else
      ++s->lost;
  }
  s->cpu_s += CpuSeconds() - cpu0;
  s->count += n;
}

// A raw packet socket on the PC's adapter, exchanging vendor messages with
// the station directly: at MMV 2 in clear, at MMV 1 encrypted and framed as
// the stations expect.
class RawLink {
 public:
  explicit RawLink(const std::string& ifname) : crypt_(kDpw) {
    fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(0x8912));
    ifindex_ = static_cast<int>(if_nametoindex(ifname.c_str()));
    char text[20] = {0};
    if (fd_ < 0 || ifindex_ == 0 || ravlink_GetMacAddress(ifname.c_str(), text) != 1) return;
    ravlink_ConvertMACAddress(text, host_);
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(0x8912);
    sll.sll_ifindex = ifindex_;
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&sll), sizeof sll) == 0;
    // As much room as the library's capture ring: under a flood, both lose
    // frames only when their reader is kept off the processor as long.
    const int room = 8 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
  }
  ~RawLink() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }
  const uint8_t* host() const { return host_; }

  // One exchange: the request's body after the message id; true when the
  // confirmation with the same id arrived within timeout_ms. Sleeping in
  // poll for the answer, or polling the socket without sleeping (spin): on
  // an idle machine a sleeping thread can take longer to run again than
  // the whole exchange.
  bool Exchange(unsigned mmv, uint16_t mmtype, uint8_t id, const Bytes& body, int timeout_ms,
                bool spin = false) {
    Bytes f(kStation, kStation + 6);
    f.insert(f.end(), host_, host_ + 6);
    const uint8_t hdr[] = {0x89, 0x12, static_cast<uint8_t>(mmv), static_cast<uint8_t>(mmtype),
                           static_cast<uint8_t>(mmtype >> 8), 0x00, 0x00, 0x00, 0x1F, 0x84};
    f.insert(f.end(), hdr, hdr + sizeof hdr);
    if (mmv == 1) {
      Bytes payload(1 + body.size());
      payload[0] = id;
      std::copy(body.begin(), body.end(), payload.begin() + 1);
      Bytes sealed;
      uint8_t iv[16];
      crypt_.GenerateIV(iv);
      if (!wire::SealVendor(payload.data(), payload.size(), &wire::SystemRandom, &sealed) ||
          !crypt_.AesEncrypt(iv, sealed.data(), sealed.size()))
        return false;
      f.insert(f.end(), iv, iv + 16);
      f.insert(f.end(), sealed.begin(), sealed.end());
    } else {
      f.push_back(id);
      f.insert(f.end(), body.begin(), body.end());
    }
    if (f.size() < 60) f.resize(60, 0);
    if (send(fd_, f.data(), f.size(), 0) != static_cast<ssize_t>(f.size())) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const uint16_t cnf = wire::ExpectedCnf(mmtype);
    uint8_t buf[2048];
    for (;;) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left < 0) return false;
      if (!spin) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return false;
      }
      sockaddr_ll from{};
      socklen_t fl = sizeof from;
      const ssize_t n =
          recvfrom(fd_, buf, sizeof buf, spin ? MSG_DONTWAIT : 0, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n < 23 || from.sll_pkttype == PACKET_OUTGOING) continue;
      if (memcmp(buf + 6, kStation, 6) != 0 || buf[15] != static_cast<uint8_t>(cnf) ||
          buf[16] != static_cast<uint8_t>(cnf >> 8))
        continue;
      if (mmv != 1) {
        if (buf[22] == id) return true;
        continue;
      }
      // Vector, then whole cipher blocks; what follows them is padding.
      const size_t ct = (static_cast<size_t>(n) - 38) / 16 * 16;
      if (static_cast<size_t>(n) < 38 + 16 || ct == 0) continue;
      if (!crypt_.AesDecrypt(buf + 22, buf + 38, ct)) continue;
      const wire::Unsealed u = wire::UnsealVendor(buf + 38, ct);
      if (u.status == wire::Unseal::kOk && u.id == id) return true;
    }
  }

 private:
  ravlink_crypt::TEncryptionManager crypt_;
  int fd_ = -1;
  int ifindex_ = 0;
  uint8_t host_[6] = {0};
  bool ok_ = false;
};

const Bytes kGetParam75 = {75, 0};

Bytes UpgradeStart() {
  const std::string key = "smallbinimage";
  Bytes start(5 + key.size());
  start[2] = static_cast<uint8_t>(key.size());
  start[4] = 2;
  std::copy(key.begin(), key.end(), start.begin() + 5);
  return start;
}

Bytes UpgradeBlock(int i) {
  Bytes block = {0, 0x02, 0x00, 0, 4, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
  block.resize(7 + 512, static_cast<uint8_t>(i));
  return block;
}

bool LibraryGetParam() {
  tS_APFW_GET_PARAM_Result res{};
  Exec_APFW_GET_PARAM(75, &res);
  if (res.status != RAVLINK_STATUS_DECODED) return false;
  Free_APFW_GET_PARAM_CNF(&res.cnf);
  return true;
}

bool LibraryExchange(uint16_t mmtype, const Bytes& body) {
  TTxPacket req(mmtype, MTYPE_QRVX, TOctetStream(body.data(), static_cast<unsigned short>(body.size())));
  TRxPacket cnf;
  return ExecTransaction(req, cnf);
}

struct Pair {
  Series floor, spin, lib;
};

void PrintRatio(const char* what, const Series& lib, const Series& floor) {
  printf("  %-26s %s p50 %.2fx  p99 %.2fx  CPU %.2fx\n", "", what,
         floor.Quantile(0.5) > 0 ? lib.Quantile(0.5) / floor.Quantile(0.5) : 0,
         floor.Quantile(0.99) > 0 ? lib.Quantile(0.99) / floor.Quantile(0.99) : 0,
         floor.CpuPerTxUs() > 0 ? lib.CpuPerTxUs() / floor.CpuPerTxUs() : 0);
}

void PrintPair(const char* what, const Pair& p, double target) {
  auto line = [](const char* label, const char* name, const Series& x) {
    printf("  %-26s %-16s p50 %7.1f us  p99 %7.1f us  CPU %6.1f us/tx  (%d lost)\n", label, name, x.Quantile(0.5),
           x.Quantile(0.99), x.CpuPerTxUs(), x.lost);
  };
  line(what, "floor, sleeping", p.floor);
  line("", "floor, spinning", p.spin);
  line("", "library", p.lib);
  PrintRatio("library / sleeping floor: ", p.lib, p.floor);
  PrintRatio("library / spinning floor: ", p.lib, p.spin);
  if (target > 0) printf("  %-26s target p50 <= %.1fx the floor\n", "", target);
}

// The flood generator in the stations' namespace: a child process ended by
// Stop().
class Flood {
 public:
  bool Start(const uint8_t host[6], double seconds) {
    const char* gen = getenv("RAVLINK_FLOOD");
    const char* ns = getenv("RAVLINK_STA_NETNS");
    if (gen == nullptr || ns == nullptr) return false;
    char dst[20];
    snprintf(dst, sizeof dst, "%02X:%02X:%02X:%02X:%02X:%02X", host[0], host[1], host[2], host[3], host[4], host[5]);
    const std::string rate = std::to_string(kFloodRate), secs = std::to_string(seconds);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      execlp("ip", "ip", "netns", "exec", ns, gen, "rvs0", dst, kStationText, rate.c_str(), secs.c_str(), "A051",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // Let it reach its rate.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  ~Flood() { Stop(); }

 private:
  pid_t pid_ = -1;
};

}  // namespace

int main() {
  if (!netns::inside() || getenv("RAVLINK_SIM") == nullptr) {
    fprintf(stderr, "run through bench/run_txn_bench.sh (namespace harness, RAVLINK_SIM)\n");
    return 2;
  }
  const std::string load_start = LoadAverage();
  bool all_ok = true;
  uint8_t host[6] = {0};
  {
    simproc::Simulator sim;
    std::string err;
    if (!sim.Start(std::string("[station]\nmac = ") + kStationText + "\npassword = " + kDpw + "\n", {}, &err)) {
      fprintf(stderr, "simulator: %s\n", err.c_str());
      return 1;
    }
    ravlink_ini();
    if (ravlink_open_by_devicename(netns::host_if().c_str(), kStationText, kDpw) != 1) {
      fprintf(stderr, "cannot open %s\n", netns::host_if().c_str());
      return 1;
    }
    Pair mmv2, mmv1, blocks;
    for (int round = 0; round < kRounds; ++round) {
      {
        RawLink raw(netns::host_if());
        if (!raw.ok()) {
          fprintf(stderr, "cannot open a packet socket on %s\n", netns::host_if().c_str());
          return 1;
        }
        memcpy(host, raw.host(), 6);
        for (const bool spin : {false, true}) {
          Turn(spin ? &mmv2.spin : &mmv2.floor, kPerTurn, [&](int i) {
            return raw.Exchange(2, wire::msg::APFW_GET_PARAM.req, static_cast<uint8_t>(i), kGetParam75, 1000, spin);
          });
          Turn(spin ? &mmv1.spin : &mmv1.floor, kPerTurn, [&](int i) {
            return raw.Exchange(1, wire::msg::APFW_GET_PARAM.req, static_cast<uint8_t>(i), kGetParam75, 1000, spin);
          });
          raw.Exchange(2, wire::msg::APFW_UPGRADE.req, 0, UpgradeStart(), 1000);
          Turn(spin ? &blocks.spin : &blocks.floor, kPerTurn, [&](int i) {
            return raw.Exchange(2, wire::msg::APFW_UPGRADE.req, static_cast<uint8_t>(i + 1), UpgradeBlock(i + 1),
                                1000, spin);
          });
        }
      }
      ravlink_set_mmv(2);
      Turn(&mmv2.lib, kPerTurn, [](int) { return LibraryGetParam(); });
      ravlink_set_mmv(1);
      Turn(&mmv1.lib, kPerTurn, [](int) { return LibraryGetParam(); });
      ravlink_set_mmv(2);
      LibraryExchange(wire::msg::APFW_UPGRADE.req, UpgradeStart());
      Turn(&blocks.lib, kPerTurn,
           [](int i) { return LibraryExchange(wire::msg::APFW_UPGRADE.req, UpgradeBlock(i + 1)); });
    }

    printf("Transactions against the simulator over the veth pair: library and floor in turn,\n"
           "%d rounds of %d each (after %d untimed); load average at start %s\n",
           kRounds, kPerTurn, kWarmUp, load_start.c_str());
    PrintPair("GET_PARAM, MMV 2", mmv2, 2.0);
    PrintPair("GET_PARAM, MMV 1 (encr.)", mmv1, 2.5);
    PrintPair("512-byte block, MMV 2", blocks, 0);
    for (const Pair* p : {&mmv2, &mmv1, &blocks}) all_ok = all_ok && !p->lib.us.empty() && !p->floor.us.empty();

    // Under a flood of another confirmation type from the station's address.
    Flood flood;
    Pair flooded;
    ravlink_set_mmv(2);
    if (flood.Start(host, 600)) {
      Turn(&flooded.lib, kFloodTransactions, [](int) { return LibraryGetParam(); });
      RawLink raw(netns::host_if());
      Turn(&flooded.floor, kFloodTransactions, [&](int i) {
        return raw.Exchange(2, wire::msg::APFW_GET_PARAM.req, static_cast<uint8_t>(i), kGetParam75, 1000);
      });
      flood.Stop();
      printf("Under a flood of %d frames/s of 0xA051 from the station's address, %d GET_PARAM each\n",
             kFloodRate, kFloodTransactions);
      printf("  library worst %8.1f us  p99 %7.1f us  p50 %6.1f us  (%d lost)\n", flooded.lib.worst_us,
             flooded.lib.Quantile(0.99), flooded.lib.Quantile(0.5), flooded.lib.lost);
      printf("  floor   worst %8.1f us  p99 %7.1f us  p50 %6.1f us  (%d lost)\n", flooded.floor.worst_us,
             flooded.floor.Quantile(0.99), flooded.floor.Quantile(0.5), flooded.floor.lost);
      printf("  target: library worst <= 50 ms: %s\n", flooded.lib.worst_us <= 50000 ? "met" : "MISSED");
    } else {
      printf("Flood: generator not available (RAVLINK_FLOOD)\n");
      all_ok = false;
    }
    ravlink_close();
    sim.Stop();
  }

  // A full network: 254 stations answering one discovery.
  {
    std::string cfg;
    char line[64];
    for (int i = 1; i <= 254; ++i) {
      snprintf(line, sizeof line, "[station]\nmac = 02:00:00:00:01:%02X\n", i);
      cfg += line;
    }
    simproc::Simulator sim;
    std::string err;
    if (!sim.Start(cfg, {}, &err)) {
      fprintf(stderr, "simulator (254 stations): %s\n", err.c_str());
      return 1;
    }
    char mac[20] = {0};
    ravlink_GetMacAddress(netns::host_if().c_str(), mac);
    size_t found = 0;
    const auto t0 = Clock::now();
    ts_kivra_node* list = ravlink_discovery(mac, 100);
    const double took = Micros(Clock::now() - t0) / 1000;
    for (const ts_kivra_node* n = list; n != nullptr; n = n->next) ++found;
    ravlink_freediscoveryinfo(list);
    printf("Discovery of 254 simulated stations with a 100 ms window: %zu found in %.0f ms (target 254)\n", found,
           took);
    all_ok = all_ok && found == 254;
    sim.Stop();
  }
  printf("Load average at end: %s\n", LoadAverage().c_str());
  return all_ok ? 0 : 1;
}
