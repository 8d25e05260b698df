// SPDX-License-Identifier: BSD-3-Clause
// Bounds-checked cursor over received bytes. A read past the end returns 0
// and marks the reader truncated; callers check ok() once after decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : p_(data), n_(size) {}

  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  size_t remaining() const { return ok_ ? n_ - pos_ : 0; }
  const uint8_t* cursor() const { return p_ + pos_; }

  bool need(size_t k) {
    if (!ok_ || k > n_ - pos_) ok_ = false;
    return ok_;
  }
  void skip(size_t k) {
    if (need(k)) pos_ += k;
  }
  uint8_t u8() { return need(1) ? p_[pos_++] : 0; }
  uint16_t u16le() { return static_cast<uint16_t>(le(2)); }
  uint32_t u24le() { return static_cast<uint32_t>(le(3)); }
  uint32_t u32le() { return static_cast<uint32_t>(le(4)); }
  uint64_t u64le() { return le(8); }
  uint16_t u16be() { return static_cast<uint16_t>(be(2)); }
  uint32_t u24be() { return static_cast<uint32_t>(be(3)); }
  uint32_t u32be() { return static_cast<uint32_t>(be(4)); }
  // Copies k bytes into out (zero-filled when truncated).
  void bytes(void* out, size_t k) {
    if (need(k)) {
      memcpy(out, p_ + pos_, k);
      pos_ += k;
    } else {
      memset(out, 0, k);
    }
  }

 private:
  uint64_t le(size_t k) {
    if (!need(k)) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < k; ++i) v |= static_cast<uint64_t>(p_[pos_ + i]) << (8 * i);
    pos_ += k;
    return v;
  }
  uint64_t be(size_t k) {
    if (!need(k)) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < k; ++i) v = (v << 8) | p_[pos_ + i];
    pos_ += k;
    return v;
  }

  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
};
