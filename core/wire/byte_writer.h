// SPDX-License-Identifier: BSD-3-Clause
// Little-endian writer for request payloads, the counterpart of ByteReader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends to a growing vector, so no write can fail. A payload's size is just what the calls
// appended, read back through size() and data().
class ByteWriter {
 public:
  ByteWriter() = default;
  // Room for a payload of known size, grown only past it.
  explicit ByteWriter(size_t capacity) { b_.reserve(capacity); }

  void u8(uint8_t v) { b_.push_back(v); }
  // Little-endian: u32le(0x11223344) appends 44 33 22 11.
  void u16le(uint16_t v) { le(v, 2); }
  void u32le(uint32_t v) { le(v, 4); }
  void u16be(uint16_t v) {
    b_.push_back(static_cast<uint8_t>(v >> 8));
    b_.push_back(static_cast<uint8_t>(v & 0xFF));
  }
  // Only the low 24 bits of v are written. WriteMmHeader uses this for the vendor OUI.
  void u24be(uint32_t v) {
    b_.push_back(static_cast<uint8_t>((v >> 16) & 0xFF));
    b_.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    b_.push_back(static_cast<uint8_t>(v & 0xFF));
  }
  void bytes(const void* p, size_t n) {
    const uint8_t* q = static_cast<const uint8_t*>(p);
    b_.insert(b_.end(), q, q + n);
  }
  void zeros(size_t n) { b_.insert(b_.end(), n, 0); }

  size_t size() const { return b_.size(); }
  const std::vector<uint8_t>& data() const { return b_; }
  // The mutable view lets a caller patch or take the bytes already written.
  std::vector<uint8_t>& data() { return b_; }

 private:
  void le(uint64_t v, size_t k) {
    for (size_t i = 0; i < k; ++i) b_.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
  }
  std::vector<uint8_t> b_;
};
