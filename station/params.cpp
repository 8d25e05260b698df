// SPDX-License-Identifier: BSD-3-Clause
#include "params.h"

namespace station {

const char kDevicePassword[] = "Pqrbgo fwavps fcjl tgoqzk qlceof mx xss azdx node";

namespace {
// Searched front to back by shapeOf. The option word is one value of 4 bytes. The other three are
// byte arrays of width 1, whose counts are the sizes declared in params.h.
const ParamShape kShapes[] = {
    {kParamNid, 1, kNidSize, "NID", "network identifier"},
    {kParamNmk, 1, kNmkSize, "NMK", "network key"},
    {kParamIdentity, 1, kIdentitySize, "version and device name", "version and name"},
    {kParamOptions, 4, 1, "option word", "option word"},
};
}  // namespace

const ParamShape* shapeOf(uint16_t id) {
  for (const ParamShape& s : kShapes)
    if (s.id == id) return &s;
  return nullptr;
}

bool isWhole(const ParamShape& shape, unsigned width, size_t count) {
  return width == shape.width && count == shape.count;
}

// Worked values: 0x600000 has bit 21 set, so 1. 0x400000 has only bit 22, so 0. Zero has bit 22
// clear, so 1.
int ledStateFromWord(uint32_t word) { return ((word & kLedBit21) != 0 || (word & kLedBit22) == 0) ? 1 : 0; }

uint32_t ledWordWithState(uint32_t word, int state) {
  if (state == 1) return word & ~(kLedBit21 | kLedBit22);
  return (word & ~kLedBit21) | kLedBit22;
}

}  // namespace station
