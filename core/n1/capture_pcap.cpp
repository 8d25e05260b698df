// SPDX-License-Identifier: BSD-3-Clause
// libpcap behind the capture seam.
#define RVL_MODULE "core/n1/capture_pcap"
#include <netinet/in.h>
#include <poll.h>
#include <pcap/pcap.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/n1/capture_backend.h"
#include "core/n1/hw_address.h"

bool adapter_name_excluded(const std::string& name) {
  return name.find("usbmon") != std::string::npos || name.find("lo") != std::string::npos ||
         name.find("any") != std::string::npos;
}

namespace {

constexpr int kReadTimeoutMs = 10;
// In immediate mode every frame takes a ring slot as large as the snapshot
// length, capped by the adapter's largest frame (64 KiB on adapters with
// offloads, veth among them). With the snapshot length below, this ring
// holds about 4,000 frames: the replies of a network of dozens of stations,
// or the traffic of other programs, arriving while the reader pauses.
constexpr int kRingBytes = 8 << 20;
constexpr int kSnapLen = 2048;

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
