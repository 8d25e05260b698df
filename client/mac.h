// SPDX-License-Identifier: BSD-3-Clause
// A MAC address and its one text form, "00:1F:84:0A:BC:DE".
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace client {

class MacAddress {
 public:
  MacAddress() = default;
  explicit MacAddress(const uint8_t* bytes6);

  // aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or aabbccddeeff, any case, one kind
  // of separator throughout.
  static bool parse(const std::string& text, MacAddress* out);

  // Upper case, colons.
  std::string text() const;
  const std::array<uint8_t, 6>& bytes() const { return bytes_; }
  bool operator==(const MacAddress& o) const { return bytes_ == o.bytes_; }
  bool operator!=(const MacAddress& o) const { return bytes_ != o.bytes_; }

 private:
  std::array<uint8_t, 6> bytes_{};
};

// The text of six bytes, as MacAddress::text.
std::string macText(const uint8_t* bytes6);

}  // namespace client
