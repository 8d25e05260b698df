#define RVL_MODULE "core/n1/capture_file"
#include "core/n1/capture_file.h"

#include <pcap/pcap.h>
#include <sys/time.h>

#include <atomic>
#include <mutex>

#include "core/platform/platform_log.h"
#include "ravlink.h"

namespace {

constexpr int kSnapLen = 65535;

class CaptureFile {
 public:
  bool Open(const char* path) {
    std::lock_guard<std::mutex> lock(mu_);
    CloseLocked();
    if (path == nullptr) return true;
    pcap_ = pcap_open_dead(DLT_EN10MB, kSnapLen);
    if (pcap_ == nullptr) return false;
    dumper_ = pcap_dump_open(pcap_, path);
    if (dumper_ == nullptr) {
      dbg("capture file '%s' not opened: %s", path, pcap_geterr(pcap_));
      CloseLocked();
      return false;
    }
    recording_.store(true);
    return true;
  }

  void Record(const uint8_t* frame, size_t len) {
    // Without a recording the send and receive paths take no lock.
    if (!recording_.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (dumper_ == nullptr || frame == nullptr || len == 0) return;
    struct pcap_pkthdr hdr = {};
    gettimeofday(&hdr.ts, nullptr);
    const size_t kept = len < static_cast<size_t>(kSnapLen) ? len : static_cast<size_t>(kSnapLen);
    hdr.caplen = static_cast<bpf_u_int32>(kept);
    hdr.len = static_cast<bpf_u_int32>(len);
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &hdr, frame);
    pcap_dump_flush(dumper_);
  }

 private:
  void CloseLocked() {
    recording_.store(false);
    if (dumper_ != nullptr) pcap_dump_close(dumper_);
    dumper_ = nullptr;
    if (pcap_ != nullptr) pcap_close(pcap_);
    pcap_ = nullptr;
  }

  std::mutex mu_;
  std::atomic<bool> recording_{false};
  pcap_t* pcap_ = nullptr;
  pcap_dumper_t* dumper_ = nullptr;
};

// Never destroyed: a capture thread of a program that exits without
// ravlink_close may still record; every frame is flushed anyway.
CaptureFile& capture_file() {
  static CaptureFile* file = new CaptureFile;
  return *file;
}

}  // namespace

bool capture_file_open(const char* path) { return capture_file().Open(path); }

void capture_file_record(const uint8_t* frame, size_t len) { capture_file().Record(frame, len); }

extern "C" {

unsigned char ravlink_set_capture_file(const char* path) {
  return capture_file_open(path) ? 1 : 0;
}

}  // extern "C"
