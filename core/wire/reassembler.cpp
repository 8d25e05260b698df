// SPDX-License-Identifier: BSD-3-Clause
#include "core/wire/reassembler.h"

namespace wire {

bool Reassembler::Feed(const MmHeader& h, const uint8_t* data, size_t n, int64_t now_ms,
                       std::vector<uint8_t>* out) {
  const uint8_t last_index = h.last_index();
  const uint8_t number = h.number();
  auto it = entries_.find(h.fmsn);
  if (it != entries_.end() && number == 0) {
    // A new indication under this FMSN: the unfinished one is given up, the
    // new one is kept.
    entries_.erase(it);
    it = entries_.end();
  }
  if (it != entries_.end()) {
    Entry& e = it->second;
    if (last_index == e.last_index && number == e.last_number + 1) {
      if (now_ms - e.time_ms > kTimeoutMs) {
        entries_.erase(it);
      } else {
        e.bytes.insert(e.bytes.end(), data, data + n);
        if (number != e.last_index) {
          e.last_number = number;
          e.time_ms = now_ms;
        } else {
          out->swap(e.bytes);
          entries_.erase(it);
          Expire(now_ms);
          return true;
        }
      }
    } else {
      // Out of order: the entry is discarded.
      entries_.erase(it);
    }
  } else if (number == 0) {
    ByteReader r(data, n);
    if (ReadOui(r)) {
      Entry e;
      e.last_index = last_index;
      e.bytes.assign(r.cursor(), r.cursor() + r.remaining());
      e.time_ms = now_ms;
      entries_[h.fmsn] = std::move(e);
    }
  }
  Expire(now_ms);
  return false;
}

// Indications whose later fragments never come would otherwise stay until
// their FMSN is reused.
void Reassembler::Expire(int64_t now_ms) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now_ms - it->second.time_ms > kTimeoutMs)
      it = entries_.erase(it);
    else
      ++it;
  }
}

}  // namespace wire
