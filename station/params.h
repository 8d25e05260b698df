// SPDX-License-Identifier: BSD-3-Clause
// The station parameters both the wizard and ravctl read and write, with the
// shape a station answers them in, the LED bits of the option word and the
// device password the wizard opens every station with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace station {

constexpr uint16_t kParamNid = 73;
constexpr uint16_t kParamNmk = 74;
constexpr uint16_t kParamIdentity = 75;
constexpr uint16_t kParamOptions = 122;

constexpr size_t kNidSize = 7;
constexpr size_t kNmkSize = 16;
constexpr size_t kIdentitySize = 64;

// What a whole answer holds: count values of width bytes each.
struct ParamShape {
  uint16_t id;
  unsigned width;
  size_t count;
  const char* shortName;  // "NMK"
  const char* longName;   // "network key"
};

// The four parameters above; nullptr for any other id.
const ParamShape* shapeOf(uint16_t id);

// An answer of that shape, neither shorter nor of other widths: a part of a
// key saved and written back would be a different key.
bool isWhole(const ParamShape& shape, unsigned width, size_t count);

// LED state in the option word (parameter 122): on (1) when bit 21 is set or
// bit 22 is clear, else off (0).
constexpr uint32_t kLedBit21 = 0x200000;
constexpr uint32_t kLedBit22 = 0x400000;
int ledStateFromWord(uint32_t word);
// The word with the state written into bits 21-22, every other bit kept:
// on clears both, off clears bit 21 and sets bit 22.
uint32_t ledWordWithState(uint32_t word, int state);

// The device password of the wizard; ravctl's default.
extern const char kDevicePassword[];

}  // namespace station
