// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/n1/capture_file"
#include "core/n1/capture_file.h"

#include <errno.h>
#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/platform/platform_log.h"
#include "ravlink.h"

namespace {

constexpr int kSnapLen = 65535;

// A capture holds network keys in clear (a settings backup at MMV 2 reads
// the NMK), so the file is private: created 0600, never through a symbolic
// link, and never a file of someone else's or something other than a
// regular file (a device or FIFO planted at the path). errno says why not:
// ELOOP a symbolic link, EPERM not a regular file of the caller's.
FILE* OpenPrivate(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    // O_NOFOLLOW reports a link at the path as ELOOP (EMLINK on some systems).
    if (errno == EMLINK) errno = ELOOP;
    // A FIFO with no reader or a device without its driver: no regular file.
    if (errno == ENXIO) errno = EPERM;
    return nullptr;
  }
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_uid != geteuid()) {
    close(fd);
    errno = EPERM;
    return nullptr;
  }
  if (fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, 0) != 0) {
    const int why = errno;
    close(fd);
    errno = why;
    return nullptr;
  }
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) close(fd);
  return file;
}

class CaptureFile {
 public:
  bool Open(const char* path) {
    std::lock_guard<std::mutex> lock(mu_);
    CloseLocked();
    if (path == nullptr) return true;
    FILE* file = OpenPrivate(path);
    if (file == nullptr) {
      const int why = errno;
      dbg("capture file '%s' not opened: %s", path, strerror(why));
      errno = why;
      return false;
    }
    pcap_ = pcap_open_dead(DLT_EN10MB, kSnapLen);
    if (pcap_ != nullptr) dumper_ = pcap_dump_fopen(pcap_, file);
    if (dumper_ == nullptr) {
      dbg("capture file '%s' not opened: %s", path, pcap_ != nullptr ? pcap_geterr(pcap_) : "no memory");
      fclose(file);  // not taken over by a dumper that failed
      CloseLocked();
      errno = EIO;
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
