// SPDX-License-Identifier: BSD-3-Clause
#include "identity.h"

#include <algorithm>

namespace station {

// out starts all zero, so positions past size stay zero while each zero byte of the input becomes
// a space; input beyond kIdentitySize is not read.
Identity identityForDisplay(const uint8_t* raw, size_t size) {
  Identity out{};
  for (size_t i = 0; i < size && i < kIdentitySize; ++i) out[i] = raw[i] == 0 ? ' ' : raw[i];
  return out;
}

// A space at byte 39 is dropped without looking at byte 40, which belongs to the name. For
// example, "V1 a  x" yields "V1 a": the single space stays, and the double space ends the text.
std::string versionOf(const Identity& block) {
  std::string text;
  for (size_t i = 0; i < kVersionEnd; ++i) {
    const uint8_t c = block[i];
    if (c == 0) break;
    if (c != ' ') {
      text += static_cast<char>(c);
    } else if (i == kVersionEnd - 1) {
      continue;
    } else if (block[i + 1] == ' ') {
      break;  // a pair of spaces is the padding
    } else {
      text += ' ';
    }
  }
  return text;
}

std::string nameOf(const Identity& block) {
  std::string text;
  for (size_t i = kVersionEnd; i < kIdentitySize; ++i) {
    if (block[i] == 0) break;
    text += static_cast<char>(block[i]);
  }
  // Only the padding goes: a name such as "Living room" keeps its space.
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::array<uint8_t, kNameSize> nameField(const std::string& name) {
  std::array<uint8_t, kNameSize> out{};
  for (size_t i = 0; i < kNameSize && i < name.size(); ++i) out[i] = static_cast<uint8_t>(name[i]);
  return out;
}

Identity withNameOf(const Identity& block, const Identity& nameSource) {
  Identity out = block;
  // Copies from byte 40 to the end of the block, the whole name field and nothing of the version.
  std::copy(nameSource.begin() + kVersionEnd, nameSource.end(), out.begin() + kVersionEnd);
  return out;
}

Identity withName(const Identity& block, const std::string& name) {
  Identity out = block;
  const std::array<uint8_t, kNameSize> field = nameField(name);
  std::copy(field.begin(), field.end(), out.begin() + kVersionEnd);
  return out;
}

// Only bytes 40 onward are compared, so blocks with different versions but the same name compare
// equal; a zero byte and a space count as different.
bool sameName(const Identity& a, const Identity& b) {
  return std::equal(a.begin() + kVersionEnd, a.end(), b.begin() + kVersionEnd);
}

}  // namespace station
