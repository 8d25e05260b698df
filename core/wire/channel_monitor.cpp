// SPDX-License-Identifier: BSD-3-Clause
#include "core/wire/channel_monitor.h"

#include <algorithm>

#include "core/wire/byte_reader.h"

namespace wire {

namespace {
constexpr size_t kLongCellHeader = 32;
constexpr size_t kShortCellHeader = 13;
constexpr size_t kMaxCellContent = 480;
}  // namespace

bool JoinCells(const uint8_t* p, size_t n, std::vector<uint8_t>* out) {
  if (n < kFirstCell) return false;
  ByteReader r(p, n);
  std::vector<uint8_t> joined;
  joined.reserve(n);
  joined.assign(p, p + kFirstCell);
  r.skip(kFirstCell);
  size_t header = kLongCellHeader;
  while (r.remaining() != 0) {
    // A tail shorter than the next header ends the join; its bytes are dropped, yet the call still
    // returns true.
    if (r.remaining() < header) break;
    r.skip(header);
    // A cell holds 480 bytes unless the data ends first: 490+32+100 input bytes join to 590.
    const size_t k = std::min(kMaxCellContent, r.remaining());
    joined.insert(joined.end(), r.cursor(), r.cursor() + k);
    r.skip(k);
    // Headers alternate 32, 13, 32, and so on, so the second cell's header is the short one.
    header = header == kLongCellHeader ? kShortCellHeader : kLongCellHeader;
  }
  out->swap(joined);
  return true;
}

}  // namespace wire
