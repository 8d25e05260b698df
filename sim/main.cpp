// SPDX-License-Identifier: BSD-3-Clause
// ravlink-stationsim: emulates powerline stations on one Ethernet interface.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/sim_engine.h"

namespace {

// Printed by --help, followed by sim::kHelpConfig.
const char kUsage[] =
    "Usage: ravlink-stationsim --config FILE [options]\n"
    "Emulates HomePlug AV stations on one interface (inside a private network namespace only).\n"
    "  -c, --config FILE       station description file (required)\n"
    "  -i, --interface IF      interface to serve (default: $RAVLINK_STA_IF)\n"
    "      --state-file PATH   state as JSON on SIGUSR1 and at exit (SIGTERM/SIGINT)\n"
    "      --ready-file PATH   created once the socket is open\n"
    "      --control PATH      FIFO for commands, one per line (created if missing):\n"
    "                            ind authorize MAC [HEX] [to=MAC] [mmv=N]\n"
    "                            ind channel_monitor MAC [cells=N] [last=N] [to=MAC] [mmv=N]\n"
    "                            fault SPEC | clear_faults | silence MAC MS | state PATH\n"
    "                            rate MAC1 MAC2 TX RX | drift PERCENT PERIOD_MS\n"
    "      --sections-dir DIR  also write each completed section to DIR/<MAC>-<key>.bin\n"
    "      --seed N            seed of the fault-rate generator (default: file's seed, else 1)\n"
    "      --fault SPEC        inject a fault (repeatable):\n"
    "                            KIND [count=N|rate=P] [mmtype=0xNNNN] [station=MAC]\n"
    "                                 [delay=MS] [block=N] [text=...]\n"
    "                          KIND: drop ignore delay duplicate late wrong_id bad_crc\n"
    "                                error refuse_upgrade clear hpav width0 wrong_block\n"
    "                                late_duplicate\n"
    "                          block=N (refuse_upgrade, wrong_block, ignore): only the\n"
    "                            firmware-transfer request of block N (0 = the start);\n"
    "                            'ignore count=100 mmtype=0xA050 station=MAC block=N'\n"
    "                            leaves a station silent from block N on, since the host\n"
    "                            repeats that block\n"
    "  -v, --verbose           one line per frame on stderr\n"
    "  -h, --help              this text\n";

// Uses monotonic milliseconds so that due times and state timestamps do not jump when the wall
// clock changes.
uint64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

std::string NetnsOf(const char* path) {
  char buf[128];
  // readlink does not terminate the text, so one byte is kept free for the terminator. A failure
  // or an empty link gives "".
  ssize_t n = readlink(path, buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  return buf;
}

// A namespace made for the simulator holds only veth ends without addresses;
// the machine's own holds addressed interfaces (and is init's, when we may
// look at init's).
bool PrivateNamespace(std::string& why) {
  std::string self_ns = NetnsOf("/proc/self/ns/net"), init_ns = NetnsOf("/proc/1/ns/net");
  // The comparison is skipped when the process's own link cannot be read, and an unreadable init
  // link never matches. The comma expression sets why and returns false.
  if (!self_ns.empty() && self_ns == init_ns) return why = "this is the machine's own network namespace", false;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return why = "cannot list interface addresses", false;
  bool ok = true;
  for (ifaddrs* a = list; a != nullptr && ok; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_LOOPBACK)) continue;
    // Any IPv4 address, or any IPv6 address that is not link-local, on a non-loopback interface
    // marks the namespace as the machine's. For example, a veth end with only an fe80:: address
    // passes.
    if (a->ifa_addr->sa_family == AF_INET ||
        (a->ifa_addr->sa_family == AF_INET6 &&
         !IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr))) {
      why = std::string("interface ") + a->ifa_name + " has an IP address";
      ok = false;
    }
  }
  freeifaddrs(list);
  return ok;
}

bool IsVeth(int fd, const std::string& iface) {
  ethtool_drvinfo info{};
  info.cmd = ETHTOOL_GDRVINFO;
  ifreq ifr{};
  snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", iface.c_str());
  ifr.ifr_data = reinterpret_cast<char*>(&info);
  // Asks for the driver name through the ethtool ioctl. Any ioctl failure counts as not veth.
  return ioctl(fd, SIOCETHTOOL, &ifr) == 0 && strcmp(info.driver, "veth") == 0;
}

// Prints one prefixed line and returns 2, which main returns as the exit status.
int Fail(const char* fmt, const char* arg = "") {
  fprintf(stderr, "ravlink-stationsim: ");
  fprintf(stderr, fmt, arg);
  fprintf(stderr, "\n");
  return 2;
}

struct Options {
  std::string config, iface, state_file, ready_file, control, sections_dir;
  std::vector<std::string> faults;
  bool seed_set = false;
  uint64_t seed = 0;
  bool verbose = false;
};

bool ParseArgs(int argc, char** argv, Options& o, int& exit_code) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // value consumes the next argument and advances i. It returns false when the option is the
    // last argument.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string seed;
    bool ok = true;
    if (a == "-h" || a == "--help") {
      fputs(kUsage, stdout);
      fputs(sim::kHelpConfig, stdout);
      exit_code = 0;
      return false;
    } else if (a == "-c" || a == "--config") {
      ok = value(o.config);
    } else if (a == "-i" || a == "--interface") {
      ok = value(o.iface);
    } else if (a == "--state-file") {
      ok = value(o.state_file);
    } else if (a == "--ready-file") {
      ok = value(o.ready_file);
    } else if (a == "--control") {
      ok = value(o.control);
    } else if (a == "--sections-dir") {
      ok = value(o.sections_dir);
    } else if (a == "--fault") {
      std::string f;
      ok = value(f);
      // When the value is missing, ok is false and parsing stops below, so the empty spec pushed
      // here is never used.
      o.faults.push_back(f);
    } else if (a == "--seed") {
      ok = value(seed);
      char* end = nullptr;
      // Base 0 accepts decimal, 0x hex and leading-zero octal. For example, "0x10" gives 16, while
      // "12abc" leaves end at 'a' and is refused.
      o.seed = strtoull(seed.c_str(), &end, 0);
      ok = ok && !seed.empty() && *end == '\0';
      o.seed_set = true;
    } else if (a == "-v" || a == "--verbose") {
      o.verbose = true;
    } else {
      Fail("unknown argument '%s' (see --help)", a.c_str());
      exit_code = 2;
      return false;
    }
    if (!ok) {
      Fail("option '%s' needs a valid value", a.c_str());
      exit_code = 2;
      return false;
    }
  }
  // The environment variable is read only when no --interface was given.
  if (o.iface.empty() && getenv("RAVLINK_STA_IF") != nullptr) o.iface = getenv("RAVLINK_STA_IF");
  if (o.config.empty() || o.iface.empty()) {
    Fail("%s", "--config and an interface (--interface or RAVLINK_STA_IF) are required");
    exit_code = 2;
    return false;
  }
  return true;
}

void Log(const Options& o, const char* dir, const uint8_t* p, size_t n) {
  // Needs the 14-byte Ethernet header plus the version byte and the two-byte type after it. The
  // type is read little-endian, so bytes 0x50 0xA0 print as A050.
  if (!o.verbose || n < 17) return;
  fprintf(stderr, "%s %02X:%02X:%02X:%02X:%02X:%02X -> %02X:%02X:%02X:%02X:%02X:%02X type %02X%02X mmv %u mmtype %04X len %zu\n",
          dir, p[6], p[7], p[8], p[9], p[10], p[11], p[0], p[1], p[2], p[3], p[4], p[5], p[12], p[13], p[14],
          static_cast<unsigned>(p[15] | p[16] << 8), n);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int code = 0;
  if (!ParseArgs(argc, argv, o, code)) return code;

  // Never serve the machine's own network: only a private namespace, and
  // never loopback or capture pseudo-interfaces.
  if (o.iface.find("lo") != std::string::npos || o.iface.find("any") != std::string::npos ||
      o.iface.find("usbmon") != std::string::npos)
    return Fail("refusing interface '%s'", o.iface.c_str());
  // The namespace test runs after the interface name check and before the config is loaded or any
  // socket is opened.
  std::string why;
  if (!PrivateNamespace(why)) return Fail("refusing to run outside a private network namespace: %s", why.c_str());

  sim::SimConfig cfg;
  std::string err;
  if (!sim::LoadConfig(o.config, cfg, err)) return Fail("config: %s", err.c_str());
  for (const std::string& spec : o.faults) {
    sim::FaultSpec f;
    if (!sim::ParseFault(spec, f, err)) return Fail("--fault: %s", err.c_str());
    cfg.faults.push_back(f);
  }
  // --seed overrides the config's seed only when it is given.
  if (o.seed_set) cfg.seed = o.seed;
  sim::Simulator simulator(cfg);
  simulator.SetSectionsDir(o.sections_dir);
  // Rate steps and statistics count from here.
  simulator.SetStartMs(NowMs());

  unsigned ifindex = if_nametoindex(o.iface.c_str());
  if (ifindex == 0) return Fail("no interface '%s'", o.iface.c_str());
  // ETH_P_ALL receives every frame type on the bound interface, including frames this socket sends
  // itself.
  int sock = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
  if (sock < 0) return Fail("socket: %s", strerror(errno));
  // The veth check comes after socket() because the ioctl needs an open socket.
  if (!IsVeth(sock, o.iface)) return Fail("refusing '%s': not a veth interface", o.iface.c_str());
  sockaddr_ll sll{};
  sll.sll_family = AF_PACKET;
  sll.sll_protocol = htons(ETH_P_ALL);
  sll.sll_ifindex = static_cast<int>(ifindex);
  if (bind(sock, reinterpret_cast<sockaddr*>(&sll), sizeof sll) != 0) return Fail("bind: %s", strerror(errno));
  // Frames sent on the interface are skipped below anyway; left out by the
  // kernel, another program flooding from the stations' side does not fill
  // the socket's buffer and push requests out of it. Older kernels lack the
  // option: the check below still skips them.
#ifdef PACKET_IGNORE_OUTGOING
  const int ignore_outgoing = 1;
  setsockopt(sock, SOL_PACKET, PACKET_IGNORE_OUTGOING, &ignore_outgoing, sizeof ignore_outgoing);
#endif

  int ctl = -1;
  if (!o.control.empty()) {
    struct stat sb;
    // An existing path is used as it is. Only a missing path is created, as a FIFO readable and
    // writable by its owner only.
    if (stat(o.control.c_str(), &sb) != 0 && mkfifo(o.control.c_str(), 0600) != 0)
      return Fail("mkfifo: %s", strerror(errno));
    // Read-write so that the FIFO never reports end of file between writers.
    ctl = open(o.control.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (ctl < 0) return Fail("control: %s", strerror(errno));
  }

  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGUSR1);
  // Signals are blocked before signalfd so that they are queued for sfd. Otherwise their default
  // actions would end the process without writing the state.
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  int sfd = signalfd(-1, &mask, SFD_CLOEXEC);
  if (sfd < 0) return Fail("signalfd: %s", strerror(errno));

  if (!o.ready_file.empty()) {
    FILE* rf = fopen(o.ready_file.c_str(), "w");
    if (rf == nullptr) return Fail("ready file: %s", strerror(errno));
    // Written last among the setup steps, after the socket is bound and the FIFO is open, so that
    // a script waiting for the file can start sending at once. The file holds the process id.
    fprintf(rf, "%d\n", static_cast<int>(getpid()));
    fclose(rf);
  }
  fprintf(stderr, "ravlink-stationsim: %zu station(s) on %s\n", cfg.stations.size(), o.iface.c_str());

  std::vector<sim::OutFrame> pending;
  std::string ctl_buf;
  std::vector<uint8_t> buf(65536);
  bool running = true;
  // Without a state file the JSON goes to standard output. A failed write is reported but does not
  // stop the simulator.
  auto dump_state = [&]() {
    std::string msg;
    if (o.state_file.empty()) {
      fputs(simulator.StateJson(NowMs()).c_str(), stdout);
      fflush(stdout);
    } else if (!simulator.WriteState(o.state_file, NowMs(), msg)) {
      fprintf(stderr, "ravlink-stationsim: %s\n", msg.c_str());
    }
  };

  while (running) {
    uint64_t now = NowMs();
    // Send what is due, in due order (a stable sort keeps duplicates together).
    std::stable_sort(pending.begin(), pending.end(),
                     [](const sim::OutFrame& a, const sim::OutFrame& b) { return a.due_ms < b.due_ms; });
    size_t sent = 0;
    // After the sort, the due frames form a prefix. For example, with dues 100, 100 and 250 at now
    // = 120, the first two go out and 250 stays. A failed send is reported and that frame is
    // dropped.
    for (; sent < pending.size() && pending[sent].due_ms <= now; ++sent) {
      const sim::Bytes& b = pending[sent].bytes;
      Log(o, "tx", b.data(), b.size());
      if (send(sock, b.data(), b.size(), 0) < 0) fprintf(stderr, "ravlink-stationsim: send: %s\n", strerror(errno));
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(sent));
    // The remaining front frame is due after now, so the difference is positive. Waits are capped
    // at 60 s, and an empty queue waits only for input.
    int timeout = pending.empty() ? -1 : static_cast<int>(std::min<uint64_t>(pending.front().due_ms - now, 60000));

    pollfd fds[3] = {{sock, POLLIN, 0}, {sfd, POLLIN, 0}, {ctl, POLLIN, 0}};
    // The FIFO entry is polled only when a control path was given.
    int n = poll(fds, ctl >= 0 ? 3 : 2, timeout);
    if (n < 0) {
      // A poll interrupted by a signal restarts the loop.
      if (errno == EINTR) continue;
      fprintf(stderr, "ravlink-stationsim: poll: %s\n", strerror(errno));
      break;
    }
    now = NowMs();
    if (fds[0].revents & POLLIN) {
      sockaddr_ll from{};
      socklen_t fl = sizeof from;
      ssize_t got = recvfrom(sock, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
      // Frames this socket sent appear as PACKET_OUTGOING, and without this check they would be
      // answered as requests.
      if (got > 0 && from.sll_pkttype != PACKET_OUTGOING) {
        Log(o, "rx", buf.data(), static_cast<size_t>(got));
        // OnFrame may append responses with later due times to pending. They go out at the top of
        // a later round.
        simulator.OnFrame(buf.data(), static_cast<size_t>(got), now, pending);
      }
    }
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo si;
      if (read(sfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
        // SIGUSR1 writes the state and keeps running, while SIGTERM or SIGINT end the loop.
        if (si.ssi_signo == SIGUSR1)
          dump_state();
        else
          running = false;
      }
    }
    if (ctl >= 0 && (fds[2].revents & POLLIN)) {
      char cb[4096];
      ssize_t got = read(ctl, cb, sizeof cb);
      // Reads at most 4096 bytes per wakeup. A line still missing its newline stays buffered until
      // the rest arrives.
      if (got > 0) ctl_buf.append(cb, static_cast<size_t>(got));
      size_t nl;
      while ((nl = ctl_buf.find('\n')) != std::string::npos) {
        std::string line = ctl_buf.substr(0, nl);
        ctl_buf.erase(0, nl + 1);
        // Blank lines are skipped. Every other line gets an ok or error report on stderr.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string msg;
        bool ok = simulator.Command(line, now, pending, msg);
        fprintf(stderr, "ravlink-stationsim: %s: %s\n", ok ? "ok" : "error", msg.c_str());
      }
      // A partial line longer than 64 KiB is discarded, so the buffer cannot grow without bound.
      if (ctl_buf.size() > 65536) ctl_buf.clear();
    }
  }
  // The state is written at exit only with --state-file. Frames still pending are not sent.
  if (!o.state_file.empty()) dump_state();
  close(sock);
  close(sfd);
  if (ctl >= 0) close(ctl);
  return 0;
}
