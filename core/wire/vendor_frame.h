// SPDX-License-Identifier: BSD-3-Clause
// Framing of vendor messages sent at MMV 1 (encrypted below the transaction
// layer) and the padding of every other message:
//
//   0      2     3          2+L       6+L
//   +------+-----+----------+---------+----------------+
//   | L LE | id  | body     | CRC32 LE| P random bytes |
//   +------+-----+----------+---------+----------------+
//   L = 1 + body length, CRC over id + body, P = 16..31 so that the whole
//   framing is a multiple of the 16-byte cipher block.
//
// Any other message: id, body, zero bytes up to 38 (the Ethernet minimum
// once the 8-byte management header is added below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wire {

// Fills n bytes with random data; false when no randomness is available.
using RandomFn = bool (*)(uint8_t* out, size_t n);
// The cryptographic generator.
bool SystemRandom(uint8_t* out, size_t n);

// Frames payload (id + body); false, out unchanged, when random fails.
bool SealVendor(const uint8_t* payload, size_t n, RandomFn random, std::vector<uint8_t>* out);

// Length of the padding after a sealed payload of n bytes (16..31).
size_t SealPadding(size_t n);

// Zero bytes appended to a payload of n bytes sent without the framing.
size_t ClearPadding(size_t n);

enum class Unseal {
  kOk,
  kMalformed,  // L is 0 or runs past the bytes
  kBadCrc,
};

struct Unsealed {
  Unseal status = Unseal::kMalformed;
  unsigned length = 0;  // L as read (also when out of range)
  uint8_t id = 0;
  size_t body_offset = 0;
  size_t body_size = 0;
};

// Checks the framing of a received, decrypted vendor message.
Unsealed UnsealVendor(const uint8_t* p, size_t n);

}  // namespace wire
