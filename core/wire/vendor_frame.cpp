// SPDX-License-Identifier: BSD-3-Clause
#include "core/wire/vendor_frame.h"

#include <openssl/rand.h>

#include "core/wire/ravlink_crypt.h"
#include "core/wire/byte_reader.h"
#include "core/wire/byte_writer.h"

namespace wire {

namespace {
constexpr size_t kBlock = 16;
constexpr size_t kMinFrame = 38;
}  // namespace

bool SystemRandom(uint8_t* out, size_t n) {
  return RAND_bytes(out, static_cast<int>(n)) == 1;
}

size_t SealPadding(size_t n) {
  // Whole cipher blocks, and never fewer than 16 bytes of padding.
  const size_t rem = (n + 6) % kBlock;
  // The 6 counts the 2-byte length and the 4-byte CRC around the payload. For n = 10 the framing
  // is 16 bytes, rem is 0 and 16 padding bytes follow (32 in all); for n = 11, rem is 1 and 31
  // follow (48 in all).
  return rem == 0 ? kBlock : 2 * kBlock - rem;
}

size_t ClearPadding(size_t n) { return n <= kMinFrame - 1 ? kMinFrame - n : 0; }

bool SealVendor(const uint8_t* payload, size_t n, RandomFn random, std::vector<uint8_t>* out) {
  const size_t pad_n = SealPadding(n);
  // Sized for the largest padding SealPadding returns, 31 bytes.
  uint8_t pad[2 * kBlock];
  if (!random(pad, pad_n)) return false;
  ByteWriter w(2 + n + 4 + pad_n);
  w.u16le(static_cast<uint16_t>(n));
  w.bytes(payload, n);
  w.u32le(crc32_ieee(payload, static_cast<int32_t>(n)));
  w.bytes(pad, pad_n);
  out->swap(w.data());
  return true;
}

Unsealed UnsealVendor(const uint8_t* p, size_t n) {
  Unsealed u;
  ByteReader r(p, n);
  const unsigned L = r.u16le();
  u.length = r.ok() ? L : 0;
  // L bytes (id + body), then at least the 4 CRC bytes.
  if (u.length == 0 || !r.need(static_cast<size_t>(L) + 4)) return u;
  // Computed over id and body while the cursor still sits at the id. need() above already proved L
  // + 4 bytes are present, so the reads below stay in range.
  const uint32_t crc = crc32_ieee(r.cursor(), static_cast<int32_t>(L));
  u.id = r.u8();
  u.body_offset = r.pos();
  u.body_size = L - 1;
  r.skip(L - 1);
  const uint32_t rx_crc = r.u32le();
  u.status = crc == rx_crc ? Unseal::kOk : Unseal::kBadCrc;
  return u;
}

}  // namespace wire
