// SPDX-License-Identifier: BSD-3-Clause
// Firmware transfer: one image file into one flash section of the opened
// station, as a start request and numbered 512-byte blocks, each confirmed
// before the next is sent.
#define RVL_MODULE "core/ravlink_upgrade"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/n2/l2_layer.h"
#include "core/platform/platform_log.h"
#include "core/n3/apfw_upgrade.h"
#include "ravlink.h"

namespace {

constexpr size_t kBlockSize = 512;
// Block 0 is never sent and numbers must not wrap: the last block of a
// transfer is at most 65535.
constexpr uint64_t kMaxBlockNumber = 0xFFFF;

const char* const kNotFound = "File not found";
const char* const kTooLarge = "File too large";

const char* const kSectionKeys[] = {"binimage",  "paramconfig00", "headerinfo00",  "microcode",
                                    "ralinkcfg", "ralinkbin",     "smallbinimage", "nullbinimage"};
constexpr unsigned kParamConfigType = 1;

void SetError(tS_UpgradeErrorInfo* info, int code, const char* text) {
  info->ErrorCode = code;
  std::memset(info->ErrorText, 0, sizeof info->ErrorText);
  std::snprintf(info->ErrorText, sizeof info->ErrorText, "%s", text);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Whole reads of size bytes; false when the file ends early or fails.
bool ReadAll(int fd, unsigned char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, out + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// One request, run and judged; the error record is written on failure only.
// block < 0: the start, which carries no block number. Otherwise an accepted
// confirmation must name that block: another number is not this block's
// answer, and the block is sent again.
unsigned char Handle_response(const tS_APFW_UPGRADE_REQ& req, int block, tS_UpgradeErrorInfo* info) {
  // A station that keeps confirming other block numbers gets as many sends
  // of the block as the transaction layer gives one request.
  const auto limits = timeout_and_retries_for(n3::APFW_UPGRADE.req);
  const unsigned max_sends = limits.retries;
  // One block and its resends are one exchange for other callers and other
  // programs; another program may keep the adapter for one request's time-out.
  TransactionLock lock(std::chrono::milliseconds(limits.timeout_ms) * std::max(1u, max_sends));
  if (!lock.held()) {
    SetError(info, -1, "Link is down");
    return 0;
  }
  for (unsigned sends = 1;; ++sends) {
    tS_APFW_UPGRADE_Result res;
    std::memset(&res, 0, sizeof res);
    Exec_APFW_UPGRADE(req, &res);
    switch (res.status) {
      case RAVLINK_STATUS_DECODED: {
        if (res.cnf.OpCode == n3::kUpgradeOpAccepted) {
          Free_APFW_UPGRADE_CNF(&res.cnf);
          if (block < 0 || res.cnf.Block == block) return 1;
          dbg("<ravlink_upgrade> block %d confirmed as block %u: sent again", block,
              static_cast<unsigned>(res.cnf.Block));
          if (sends < max_sends) continue;
          SetError(info, -3, "UNDEF ERROR arrived");
          return 0;
        }
        info->ErrorCode = static_cast<int>(res.cnf.OpCode);
        std::memset(info->ErrorText, 0, sizeof info->ErrorText);
        // A text that does not fit leaves the explanation empty rather than cut.
        if (res.cnf.Data != nullptr && std::strlen(res.cnf.Data) < sizeof info->ErrorText)
          std::memcpy(info->ErrorText, res.cnf.Data, std::strlen(res.cnf.Data));
        Free_APFW_UPGRADE_CNF(&res.cnf);
        return 0;
      }
      case RAVLINK_STATUS_NO_CNF: SetError(info, -1, "Link is down"); return 0;
      case RAVLINK_STATUS_ERROR_CNF: SetError(info, -2, "APL2C_ERROR.CNF arrived"); return 0;
      default: SetError(info, -3, "UNDEF ERROR arrived"); return 0;
    }
  }
}

unsigned char FwUpgradeStart(const char* key, tS_UpgradeErrorInfo* info) {
  tS_APFW_UPGRADE_REQ req;
  std::memset(&req, 0, sizeof req);
  const size_t len = std::strlen(key);
  RVL_ASSERT(len <= sizeof req.Payload);
  req.OpCode = n3::kUpgradeOpStart;
  req.Length = static_cast<unsigned short>(len);
  std::memcpy(req.Payload, key, len);
  return Handle_response(req, -1, info);
}

unsigned char FwSendBlockOfData(const unsigned char* data, unsigned short block, unsigned short length,
                                tS_UpgradeErrorInfo* info) {
  tS_APFW_UPGRADE_REQ req;
  std::memset(&req, 0, sizeof req);
  RVL_ASSERT(length <= kBlockSize);
  req.OpCode = n3::kUpgradeOpBlock;
  req.BlockNumber = block;
  req.Length = length;
  if (length != 0) std::memcpy(req.Payload, data, length);
  return Handle_response(req, block, info);
}

// Reports (blocks confirmed, blocks in all) once the start is accepted and
// after every confirmed block; a no-op without a callback.
class Progress {
 public:
  Progress(ravlink_upgrade_progress fn, void* user) : fn_(fn), user_(user) {}
  void Report(uint64_t sent, uint64_t total) const {
    if (fn_ != nullptr) fn_(static_cast<unsigned int>(sent), static_cast<unsigned int>(total), user_);
  }

 private:
  ravlink_upgrade_progress fn_;
  void* user_;
};

// type: section type; empty_last_block: a size that is a multiple of 512 still
// ends with an empty block (older firmware ends at its last full block).
unsigned char Upgrade(const char* path, unsigned type, bool empty_last_block, tS_UpgradeErrorInfo* info,
                      const Progress& progress) {
  RVL_ASSERT(path != nullptr);
  RVL_ASSERT(info != nullptr);
  std::memset(info->ErrorText, 0, sizeof info->ErrorText);

  // Non-blocking so that a FIFO cannot hold the caller before it is refused.
  FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    SetError(info, 1, kNotFound);
    return 0;
  }
  if (type >= sizeof kSectionKeys / sizeof kSectionKeys[0]) {
    SetError(info, 1, kNotFound);
    return 0;
  }
  const char* key = kSectionKeys[type];

  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const uint64_t full = size / kBlockSize;
  const size_t rest = static_cast<size_t>(size % kBlockSize);
  const bool send_last = empty_last_block || rest != 0;
  const uint64_t total = send_last ? full + 1 : full;
  if (total > kMaxBlockNumber) {
    SetError(info, 1, kTooLarge);
    return 0;
  }

  // Bounded by the block limit above (32 MiB).
  std::unique_ptr<unsigned char[]> image(new (std::nothrow) unsigned char[size != 0 ? size : 1]());
  if (!image) RVL_FATAL("bad_alloc");
  if (!ReadAll(fd.get(), image.get(), static_cast<size_t>(size))) {
    SetError(info, 1, kNotFound);
    return 0;
  }
  fd.reset();

  if (FwUpgradeStart(key, info) == 0) return 0;
  progress.Report(0, total);
  for (uint64_t i = 0; i < full; ++i) {
    if (FwSendBlockOfData(image.get() + i * kBlockSize, static_cast<unsigned short>(i + 1), kBlockSize,
                          info) == 0)
      return 0;
    progress.Report(i + 1, total);
  }
  if (!send_last) return 1;
  if (FwSendBlockOfData(image.get() + full * kBlockSize, static_cast<unsigned short>(full + 1),
                        static_cast<unsigned short>(rest), info) == 0)
    return 0;
  progress.Report(total, total);
  return 1;
}

}  // namespace

extern "C" {

unsigned char ravlink_upgrade(const char* path, unsigned int type, tS_UpgradeErrorInfo* info) {
  return Upgrade(path, type, true, info, Progress(nullptr, nullptr));
}

unsigned char ravlink_upgrade_ex(const char* path, unsigned int type, tS_UpgradeErrorInfo* info,
                                 ravlink_upgrade_progress progress, void* user) {
  return Upgrade(path, type, true, info, Progress(progress, user));
}

unsigned char ravlink_upgrade_paramconfig_oldFWversions(const char* path, tS_UpgradeErrorInfo* info) {
  return Upgrade(path, kParamConfigType, false, info, Progress(nullptr, nullptr));
}

}  // extern "C"
