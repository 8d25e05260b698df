// SPDX-License-Identifier: BSD-3-Clause
#include "client/mac.h"

#include <cctype>
#include <cstdio>

namespace client {

MacAddress::MacAddress(const uint8_t* bytes6) {
  for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = bytes6[i];
}

// A 17-character text takes its separator from position 2 and must have that same separator at
// every third position (2, 5, 8, ...). The other characters are gathered as the twelve digits, so
// "aa-bb-cc-dd-ee-ff" becomes "aabbccddeeff". A 12-character text is used as the digits as it is.
// Any other length fails.
bool MacAddress::parse(const std::string& text, MacAddress* out) {
  std::string digits;
  if (text.size() == 17) {
    const char sep = text[2];
    if (sep != ':' && sep != '-') return false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (i % 3 == 2) {
        if (text[i] != sep) return false;
      } else {
        digits += text[i];
      }
    }
  } else if (text.size() == 12) {
    digits = text;
  } else {
    return false;
  }
  // The bytes are built aside and copied to out only at the end. A text that fails leaves out
  // untouched.
  std::array<uint8_t, 6> mac6{};
  for (size_t i = 0; i < 6; ++i) {
    unsigned v = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = digits[2 * i + k];
      const int d = isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')               ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')               ? c - 'A' + 10
                                                           : -1;
      if (d < 0) return false;
      // Two digits make one byte, high digit first: "1F" gives 1*16+15 = 31.
      v = v * 16 + static_cast<unsigned>(d);
    }
    mac6[i] = static_cast<uint8_t>(v);
  }
  out->bytes_ = mac6;
  return true;
}

std::string MacAddress::text() const { return macText(bytes_.data()); }

std::string macText(const uint8_t* mac) {
  // 17 characters plus the terminating null.
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5]);
  return buf;
}

}  // namespace client
