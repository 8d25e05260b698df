// SPDX-License-Identifier: BSD-3-Clause
// libpcap behind the capture seam.
#define RVL_MODULE "core/n1/capture_pcap"
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pcap/pcap.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "core/n1/capture_backend.h"
#include "core/n1/hw_address.h"

bool adapter_name_excluded(const std::string& name) {
  return name.find("usbmon") != std::string::npos || name.find("lo") != std::string::npos ||
         name.find("any") != std::string::npos;
}

namespace {

constexpr int kReadTimeoutMs = 10;
// Room for about 4,000 frames (the replies of a full network, or 40 ms of a
// flood of 100,000 frames a second) arriving while the reader pauses: a
// socket's queue is charged per frame with its kernel overhead, and in the
// capture library's ring (immediate mode) every frame takes a slot as large
// as the snapshot length. The snapshot length fits the largest frame (1518
// bytes, a VLAN tag too) with room to spare, and keeps a ring slot within
// half a page, so two share one.
constexpr int kRingBytes = 7 << 20;
constexpr int kSnapLen = 1600;

class PcapHandle : public ICaptureHandle {
 public:
  PcapHandle(pcap_t* p, int wake_fd) : p_(p), wake_fd_(wake_fd) {}
  ~PcapHandle() override {
    pcap_close(p_);
    close(wake_fd_);
  }

  bool SetFilter(const std::string& expr, std::string* err) override {
    struct bpf_program prog;
    if (pcap_compile(p_, &prog, expr.c_str(), 1, 0) != 0) {
      if (err != nullptr) *err = pcap_geterr(p_);
      return false;
    }
    // The handle keeps its own copy of the program.
    int r = pcap_setfilter(p_, &prog);
    if (r != 0 && err != nullptr) *err = pcap_geterr(p_);
    pcap_freecode(&prog);
    return r == 0;
  }

  // The capture library's own loop wakes at every read time-out even when
  // nothing arrives. This one sleeps in poll on the capture descriptor and
  // on wake_fd_, without a time-out, and takes what has arrived without
  // blocking: an idle adapter costs no wake-up, a frame is handed over as
  // soon as it is there.
  int Loop(const FrameFn& fn) override {
    char errbuf[PCAP_ERRBUF_SIZE];
    if (!nonblocking_) {
      if (pcap_setnonblock(p_, 1, errbuf) != 0) return PCAP_ERROR;
      nonblocking_ = true;
    }
    pollfd fds[2] = {{pcap_get_selectable_fd(p_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (fds[0].fd < 0) return PCAP_ERROR;
    u_char* user = reinterpret_cast<u_char*>(const_cast<FrameFn*>(&fn));
    bool error_seen = false;
    for (;;) {
      if (stop_.load()) return PCAP_ERROR_BREAK;
      int r = pcap_dispatch(p_, -1, &PcapHandle::OnFrame, user);
      if (r < 0) return r;  // PCAP_ERROR_BREAK after BreakLoop, else the capture failed
      // The socket reports an error that the capture library did not turn
      // into one: polling again would return at once, forever.
      if (r == 0 && error_seen) return PCAP_ERROR;
      // After frames, poll says at once whether more are waiting.
      fds[0].revents = fds[1].revents = 0;
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return PCAP_ERROR;
      }
      if (fds[1].revents != 0) return PCAP_ERROR_BREAK;
      error_seen = (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    }
  }

  void BreakLoop() override {
    stop_.store(true);
    pcap_breakloop(p_);
    // Stays readable: a Loop that starts later returns at once too.
    const uint64_t one = 1;
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;
  }

  int Next(const uint8_t** data, uint32_t* caplen) override {
    // A blocking pcap_next_ex on Linux may wait for the next frame however
    // long that takes (the read time-out only bounds the delay of frames
    // already there), so the wait is done here, on the selectable descriptor.
    if (!nonblocking_) {
      char errbuf[PCAP_ERRBUF_SIZE];
      if (pcap_setnonblock(p_, 1, errbuf) != 0) return -1;
      nonblocking_ = true;
    }
    int r = fetch(data, caplen);
    if (r != 0) return r;
    pollfd pfd{pcap_get_selectable_fd(p_), POLLIN, 0};
    if (pfd.fd < 0 || poll(&pfd, 1, kReadTimeoutMs) <= 0) return 0;
    return fetch(data, caplen);
  }

  int Send(const uint8_t* data, size_t len) override {
    return pcap_sendpacket(p_, data, static_cast<int>(len));
  }

 private:
  int fetch(const uint8_t** data, uint32_t* caplen) {
    struct pcap_pkthdr* hdr = nullptr;
    const u_char* bytes = nullptr;
    int r = pcap_next_ex(p_, &hdr, &bytes);
    if (r == 1) {
      *data = bytes;
      *caplen = hdr->caplen;
    }
    return r;
  }

  static void OnFrame(u_char* user, const struct pcap_pkthdr* hdr, const u_char* bytes) {
    (*reinterpret_cast<FrameFn*>(user))(bytes, hdr->caplen);
  }

  pcap_t* p_;
  const int wake_fd_;  // signalled by BreakLoop
  std::atomic<bool> stop_{false};
  bool nonblocking_ = false;
};

// An Ethernet adapter read through a plain packet socket, the capture
// library only compiling its filters. The capture library's own handle maps
// a ring into the process, and setting the ring up and taking it down each
// wait for the kernel's quiescent period (tens of milliseconds on an idle
// machine): a short-lived program spent most of its run there. A socket's
// queue holds as many frames as the ring did, and closing it waits once.
class SocketHandle : public ICaptureHandle {
 public:
  SocketHandle(int fd, int ifindex, int wake_fd) : fd_(fd), ifindex_(ifindex), wake_fd_(wake_fd) {}
  ~SocketHandle() override {
    close(fd_);
    close(wake_fd_);
  }

  // Opened without a protocol, the socket receives nothing until the filter
  // is in place: nothing captured before it has to be flushed.
  static std::unique_ptr<ICaptureHandle> Open(const std::string& device) {
    const int ifindex = static_cast<int>(if_nametoindex(device.c_str()));
    if (ifindex == 0 || device.size() >= IFNAMSIZ) return nullptr;
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    ifreq ifr{};
    memcpy(ifr.ifr_name, device.c_str(), device.size());
    const int room = kRingBytes;
    const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (ioctl(fd, SIOCGIFHWADDR, &ifr) != 0 || ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER || wake_fd < 0 ||
        !Bind(fd, ifindex, 0)) {
      if (wake_fd >= 0) close(wake_fd);
      close(fd);
      return nullptr;
    }
    // The queue is charged per frame with its kernel overhead, not its
    // bytes: as much room as the ring is about as many frames. Beyond the
    // system's limit only with the right to raise it; a program without
    // that right (capturing with cap_net_raw alone) and a small limit gets
    // the capture library's ring instead, whose size no limit caps.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room) != 0)
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    int granted = 0;
    socklen_t len = sizeof granted;
    // The kernel reports twice what it grants (its own overhead included).
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0 || granted < room) {
      close(wake_fd);
      close(fd);
      return nullptr;
    }
#ifdef PACKET_IGNORE_OUTGOING
    // This program's own frames are never an answer.
    const int one = 1;
    setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
#endif
    return std::make_unique<SocketHandle>(fd, ifindex, wake_fd);
  }

  bool SetFilter(const std::string& expr, std::string* err) override {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, kSnapLen);
    if (dead == nullptr) {
      if (err != nullptr) *err = "no filter compiler";
      return false;
    }
    struct bpf_program prog;
    if (pcap_compile(dead, &prog, expr.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
      if (err != nullptr) *err = pcap_geterr(dead);
      pcap_close(dead);
      return false;
    }
    pcap_close(dead);
    sock_fprog fprog{};
    fprog.len = static_cast<unsigned short>(prog.bf_len);
    fprog.filter = reinterpret_cast<sock_filter*>(prog.bf_insns);
    const bool ok = setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &fprog, sizeof fprog) == 0;
    pcap_freecode(&prog);
    if (!ok) {
      if (err != nullptr) *err = std::string("attaching the filter: ") + strerror(errno);
      return false;
    }
    return Start(err);
  }

  int Loop(const FrameFn& fn) override {
    if (!Start(nullptr)) return PCAP_ERROR;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    for (;;) {
      if (stop_.load()) return PCAP_ERROR_BREAK;
      // Everything waiting, then sleep without a time-out.
      for (;;) {
        const ssize_t n = recv(fd_, buf_, sizeof buf_, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK) break;
          if (errno == EINTR) continue;
          return PCAP_ERROR;  // the adapter went away or down
        }
        fn(buf_, static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(n), sizeof buf_)));
        if (stop_.load()) return PCAP_ERROR_BREAK;
      }
      fds[0].revents = fds[1].revents = 0;
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return PCAP_ERROR;
      }
      if (fds[1].revents != 0) return PCAP_ERROR_BREAK;
      // An error is read by recv above; a hang-up without one ends here.
      if ((fds[0].revents & (POLLHUP | POLLNVAL)) != 0) return PCAP_ERROR;
    }
  }

  void BreakLoop() override {
    stop_.store(true);
    const uint64_t one = 1;
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;
  }

  int Next(const uint8_t** data, uint32_t* caplen) override {
    if (!Start(nullptr)) return -1;
    int r = Fetch(data, caplen);
    if (r != 0) return r;
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, kReadTimeoutMs) <= 0) return 0;
    return Fetch(data, caplen);
  }

  int Send(const uint8_t* data, size_t len) override {
    return send(fd_, data, len, 0) == static_cast<ssize_t>(len) ? 0 : -1;
  }

 private:
  static bool Bind(int fd, int ifindex, uint16_t protocol) {
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(protocol);
    sll.sll_ifindex = ifindex;
    return bind(fd, reinterpret_cast<sockaddr*>(&sll), sizeof sll) == 0;
  }

  // Starts receiving (every protocol, the filter deciding); once.
  bool Start(std::string* err) {
    if (receiving_) return true;
    if (!Bind(fd_, ifindex_, ETH_P_ALL)) {
      if (err != nullptr) *err = std::string("binding: ") + strerror(errno);
      return false;
    }
    receiving_ = true;
    return true;
  }

  int Fetch(const uint8_t** data, uint32_t* caplen) {
    for (;;) {
      const ssize_t n = recv(fd_, buf_, sizeof buf_, MSG_DONTWAIT | MSG_TRUNC);
      if (n >= 0) {
        *data = buf_;
        *caplen = static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(n), sizeof buf_));
        return 1;
      }
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
  }

  const int fd_;
  const int ifindex_;
  const int wake_fd_;  // signalled by BreakLoop
  std::atomic<bool> stop_{false};
  bool receiving_ = false;
  uint8_t buf_[kSnapLen];
};

class PcapBackend : public ICaptureBackend {
 public:
  bool FindAllDevs(std::vector<TCaptureDeviceInfo>* out, std::string* err) override {
    char errbuf[PCAP_ERRBUF_SIZE] = {0};
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, errbuf) != 0) {
      if (err != nullptr) *err = errbuf;
      return false;
    }
    out->clear();
    for (pcap_if_t* d = all; d != nullptr; d = d->next) {
      TCaptureDeviceInfo info;
      if (d->name != nullptr) info.name = d->name;
      if (d->description != nullptr) info.description = d->description;
      for (pcap_addr_t* a = d->addresses; a != nullptr; a = a->next) {
        if (a->addr != nullptr && a->addr->sa_family == AF_INET)
          info.ipv4.push_back(reinterpret_cast<const sockaddr_in*>(a->addr)->sin_addr.s_addr);
      }
      out->push_back(std::move(info));
    }
    pcap_freealldevs(all);
    return true;
  }

  std::unique_ptr<ICaptureHandle> Open(const std::string& device, std::string* err) override {
    // Ethernet adapters through a plain socket; anything else, and every
    // failure (no right to capture among them), as the capture library
    // opens and reports it.
    if (std::unique_ptr<ICaptureHandle> h = SocketHandle::Open(device)) return h;
    char errbuf[PCAP_ERRBUF_SIZE] = {0};
    pcap_t* p = pcap_create(device.c_str(), errbuf);
    if (p == nullptr) {
      if (err != nullptr) *err = errbuf;
      return nullptr;
    }
    // Immediate mode hands each frame over as it arrives instead of in
    // batches at the read time-out: a transfer of many small blocks is one
    // round trip per block.
    // Fits the largest frame (1518 bytes, a VLAN tag too): a program that is
    // not scheduled for a few milliseconds while others keep the adapter
    // busy does not lose its own confirmation to a full ring.
    pcap_set_snaplen(p, kSnapLen);
    pcap_set_promisc(p, 0);
    pcap_set_timeout(p, kReadTimeoutMs);
    pcap_set_immediate_mode(p, 1);
    pcap_set_buffer_size(p, kRingBytes);
    int r = pcap_activate(p);
    if (r < 0) {
      if (err != nullptr)
        *err = (r == PCAP_ERROR) ? std::string(pcap_geterr(p)) : std::string(pcap_statustostr(r));
      pcap_close(p);
      return nullptr;
    }
    const int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
      if (err != nullptr) *err = "eventfd failed";
      pcap_close(p);
      return nullptr;
    }
    return std::make_unique<PcapHandle>(p, wake_fd);
  }

  const char* Version() override { return pcap_lib_version(); }
};

PcapBackend g_pcap;
std::atomic<ICaptureBackend*> g_backend{nullptr};

}  // namespace

bool ICaptureBackend::MacAddress(const std::string& device, std::string* mac) {
  uint8_t bytes[6];
  if (!os_hardware_address(device, bytes)) return false;
  *mac = mac_bytes_to_text(bytes);
  return true;
}

bool ICaptureBackend::HardwareAddress(const std::string& device, uint8_t mac[6]) {
  std::string text;
  return MacAddress(device, &text) && mac_text_to_bytes(text.c_str(), mac);
}

ICaptureBackend* capture_backend() {
  ICaptureBackend* b = g_backend.load();
  return b != nullptr ? b : &g_pcap;
}

void set_capture_backend(ICaptureBackend* backend) { g_backend.store(backend); }
