// SPDX-License-Identifier: BSD-3-Clause
// Reassembly of fragmented channel-monitor indications, keyed by FMSN. The
// caller passes the time: the reassembler keeps no clock and no thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "core/wire/mm_header.h"

namespace wire {

class Reassembler {
 public:
  static constexpr int64_t kTimeoutMs = 2000;

  // Takes one fragment (the bytes after the 5-byte header; a first fragment
  // still starts with the OUI). Returns true with the whole message in out
  // when this was its last fragment. Entries older than the time-out are
  // dropped on the way.
  bool Feed(const MmHeader& h, const uint8_t* data, size_t n, int64_t now_ms,
            std::vector<uint8_t>* out);

  size_t Pending() const { return entries_.size(); }

 private:
  struct Entry {
    uint8_t last_index = 0;   // index of the last fragment
    uint8_t last_number = 0;  // last number accepted
    std::vector<uint8_t> bytes;
    int64_t time_ms = 0;  // when the last fragment was accepted
  };
  void Expire(int64_t now_ms);

  std::map<uint8_t, Entry> entries_;
};

}  // namespace wire
