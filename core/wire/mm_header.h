// SPDX-License-Identifier: BSD-3-Clause
// The management message header as received and the fragment sizes of a
// message as sent.
//
// Header as read: MMV, MMTYPE (LE), FMI (last index << 4 | number), FMSN,
// then the vendor OUI 00 1F 84 on vendor messages that are unfragmented or
// first fragments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/wire/byte_reader.h"
#include "core/wire/byte_writer.h"
#include "core/wire/frame.h"

namespace wire {

struct MmHeader {
  uint8_t mmv = 0;
  uint16_t mmtype = 0;
  uint8_t fmi = 0;
  uint8_t fmsn = 0;
  uint8_t last_index() const { return static_cast<uint8_t>(fmi >> 4); }
  uint8_t number() const { return static_cast<uint8_t>(fmi & 0x0F); }
};

// Reads the 5 header bytes; false when fewer are left.
bool ParseMmHeader(ByteReader& r, MmHeader* h);

// Reads 3 bytes and compares them with the vendor OUI; false when they
// differ or fewer are left.
bool ReadOui(ByteReader& r);

// Writes the header as sent: MMV, MMTYPE (LE), the two fragmentation bytes
// (frag_info, LE), then the vendor OUI when with_oui.
void WriteMmHeader(ByteWriter& w, uint8_t mmv, uint16_t mmtype, uint16_t frag_info, bool with_oui);

// The MMTYPE of a management message (bytes from the MMV on); false when it
// is too short to hold one.
bool PeekMmtype(const uint8_t* p, size_t n, uint16_t* mmtype);

// Payload sizes of the frames a message of msg_size bytes is sent in: one
// when it fits a frame; otherwise full fragments, with the last one never
// below the Ethernet minimum.
std::vector<uint16_t> FragmentSizes(uint16_t msg_size);

}  // namespace wire
