// SPDX-License-Identifier: BSD-3-Clause
#include "core/wire/frame_accept.h"

#include <cstring>

#include "core/wire/byte_reader.h"
#include "core/wire/catalogue.h"
#include "core/wire/frame.h"

namespace {
using wire::kMaxCapturedFrame;
// 14 Ethernet bytes, plus MMV and the two MMTYPE bytes, give 17. That is the shortest frame whose
// MMTYPE can be read.
constexpr uint32_t kMinManagementFrame = wire::kEthHeaderSize + 3;  // up to and including MMTYPE
}  // namespace

bool raw_frame_accepted(const uint8_t* data, uint32_t caplen, const uint8_t host_mac[6],
                        const uint8_t station_mac[6]) {
  if (data == nullptr) return false;
  if (caplen < kMinManagementFrame || caplen > kMaxCapturedFrame) return false;
  ByteReader r(data, caplen);
  const uint8_t* dst = r.cursor();
  r.skip(6);
  const uint8_t* src = r.cursor();
  r.skip(6 + 2 + 1);  // source, Ethernet type, MMV
  const uint16_t mmtype = r.u16le();
  // This is checked before the addresses, so a discovery reply is refused even when the station
  // sent it to the adapter.
  if (!r.ok() || wire::IsIgnoredOnCapture(mmtype)) return false;
  return memcmp(src, station_mac, 6) == 0 && memcmp(dst, host_mac, 6) == 0;
}

bool raw_frame_wanted(const uint8_t* data, uint32_t caplen, uint16_t cnf_mmtype) {
  if (data == nullptr) return false;
  ByteReader r(data, caplen);
  // There is no length bound here: a short frame leaves the reader not ok and is refused.
  r.skip(6 + 6 + 2 + 1);  // destination, source, Ethernet type, MMV
  const uint16_t mmtype = r.u16le();
  if (!r.ok()) return false;
  // These pass whichever request waits, even when none does.
  if (wire::IsIndication(mmtype) || wire::IsErrorConfirmation(mmtype)) return true;
  return cnf_mmtype != 0 && mmtype == cnf_mmtype;
}
