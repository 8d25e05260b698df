// SPDX-License-Identifier: BSD-3-Clause
#include "core/wire/mm_header.h"

namespace wire {

// Fields are read in wire order. A short buffer yields zeros for what is missing, so h is
// meaningful only when this returns true.
bool ParseMmHeader(ByteReader& r, MmHeader* h) {
  h->mmv = r.u8();
  h->mmtype = r.u16le();
  h->fmi = r.u8();
  h->fmsn = r.u8();
  return r.ok();
}

void WriteMmHeader(ByteWriter& w, uint8_t mmv, uint16_t mmtype, uint16_t frag_info, bool with_oui) {
  w.u8(mmv);
  w.u16le(mmtype);
  // frag_info's low byte lands where ParseMmHeader reads FMI, and its high byte where it reads
  // FMSN.
  w.u16le(frag_info);
  if (with_oui) w.u24be(kVendorOui);
}

bool ReadOui(ByteReader& r) {
  const uint32_t oui = r.u24be();
  return r.ok() && oui == kVendorOui;
}

bool PeekMmtype(const uint8_t* p, size_t n, uint16_t* mmtype) {
  ByteReader r(p, n);
  // Skips MMV. With n under 3, *mmtype is 0 and the result is false.
  r.skip(1);
  *mmtype = r.u16le();
  return r.ok();
}

std::vector<uint16_t> FragmentSizes(uint16_t msg_size) {
  std::vector<uint16_t> sizes;
  if (msg_size <= kMaxUnfragmented) {
    sizes.push_back(msg_size);
    return sizes;
  }
  // For example, 1500 exceeds 1492 but is below 1492+41+1=1534, so it splits into 1459 and 41
  // rather than 1492 and 8.
  if (msg_size < kFirstFragment + kMinLastFragment + 1) {
    sizes.push_back(static_cast<uint16_t>(msg_size - kMinLastFragment));
    sizes.push_back(kMinLastFragment);
    return sizes;
  }
  sizes.push_back(kFirstFragment);
  uint16_t rest = static_cast<uint16_t>(msg_size - kFirstFragment);
  while (rest > kLaterFragment && rest - kLaterFragment > kMinLastFragment) {
    sizes.push_back(kLaterFragment);
    rest = static_cast<uint16_t>(rest - kLaterFragment);
  }
  // For example, 4500 leaves 3008 after the first fragment and 1513 after one 1495-byte fragment.
  // That still exceeds 1495, so 1472 and 41 follow.
  if (rest > kLaterFragment) {
    // A full later fragment would leave a last one below the minimum.
    sizes.push_back(static_cast<uint16_t>(rest - kMinLastFragment));
    sizes.push_back(kMinLastFragment);
  } else {
    sizes.push_back(rest);
  }
  return sizes;
}

}  // namespace wire
