// SPDX-License-Identifier: BSD-3-Clause
// Sizes and fixed values of a management frame, in one place.
//
//  0       6       12     14    15       17     19         22
//  +-------+-------+------+-----+--------+------+----------+----------
//  |  dst  |  src  | type | MMV | MMTYPE | FMI  | OUI      | payload
//  +-------+-------+------+-----+--------+------+----------+----------
//  OUI only on vendor messages that are unfragmented or first fragments.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wire {

constexpr size_t kEthAddrSize = 6;
constexpr size_t kEthHeaderSize = 14;  // destination, source, type
constexpr size_t kEthMinPayload = 46;
constexpr size_t kEthMaxPayload = 1500;
constexpr size_t kEthMaxFrame = kEthHeaderSize + kEthMaxPayload;  // without FCS
// The longest frame a capture may hand over (room for an FCS).
constexpr uint32_t kMaxCapturedFrame = 1518;

constexpr uint32_t kVendorOui = 0x001F84;
constexpr size_t kOuiSize = 3;
// MMV, MMTYPE, and the two fragmentation bytes.
constexpr size_t kMmHeaderSize = 5;

// Fragment payloads: a message up to kMaxUnfragmented bytes travels whole
// (1500-byte payload with the 8-byte header); the first fragment carries the
// OUI, later ones do not; the last one is never below kMinLastFragment, which
// keeps every frame at the Ethernet minimum.
constexpr uint16_t kMaxUnfragmented = kEthMaxPayload - kMmHeaderSize - kOuiSize;
constexpr uint16_t kFirstFragment = kMaxUnfragmented;
constexpr uint16_t kLaterFragment = kEthMaxPayload - kMmHeaderSize;
constexpr uint16_t kMinLastFragment = kEthMinPayload - kMmHeaderSize;
// The fragment index has 4 bits.
constexpr size_t kMaxFragments = 16;

static_assert(kMaxUnfragmented == 1492 && kLaterFragment == 1495 && kMinLastFragment == 41,
              "fragment sizes peers expect");

}  // namespace wire
