// SPDX-License-Identifier: BSD-3-Clause
#include "text.h"

#include <cstdint>
#include <cstdio>

namespace station {

namespace {

// Length of the UTF-8 sequence at s[i], or 0 when it is not well-formed.
size_t sequenceAt(const std::string& s, size_t i, uint32_t* cp) {
  // The cast makes bytes of 0x80 and above compare as unsigned values instead of as negative
  // chars.
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t b = byte(i);
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  size_t n;
  uint32_t min;
  // The lead byte fixes the length: 110xxxxx means two bytes, 1110xxxx three, 11110xxx four. A
  // continuation byte or 0xF8 and above falls through to a return of 0.
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    min = 0x80;
    *cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    min = 0x800;
    *cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    min = 0x10000;
    *cp = b & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string is malformed, so nothing is read past the end.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    *cp = (*cp << 6) | (byte(i + k) & 0x3F);
  }
  // Examples: C0 80 decodes to 0, below min 0x80, so this overlong form is refused. ED A0 80
  // decodes to 0xD800, a surrogate. F4 90 80 80 decodes to 0x110000, above the limit.
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return n;
}

bool isControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

void appendHex(std::string* out, unsigned value) {
  char buf[8];
  // Masking to 0xFF keeps the output at four characters plus the NUL, which fits buf.
  std::snprintf(buf, sizeof buf, "\\x%02x", value & 0xFF);
  *out += buf;
}

}  // namespace

bool isUtf8(const std::string& bytes) {
  uint32_t cp;
  for (size_t i = 0; i < bytes.size();) {
    const size_t n = sequenceAt(bytes, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string decodeStationText(const std::string& bytes) {
  if (isUtf8(bytes)) return bytes;
  std::string out;
  // Each input byte yields at most two output bytes.
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // Each Latin-1 byte becomes two UTF-8 bytes. Example: 0xE9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string escapeControls(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  uint32_t cp;
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = sequenceAt(utf8, i, &cp);
    if (n == 0) {
      // A malformed byte is escaped alone and the scan resumes at the next byte, so one bad lead
      // byte does not hide the text after it.
      appendHex(&out, static_cast<uint8_t>(utf8[i]));
      ++i;
      continue;
    }
    // The test is on the code point. ESC prints as \x1b, and U+0085, sent as C2 85, prints as
    // \x85.
    if (isControl(cp))
      appendHex(&out, cp);
    else
      out.append(utf8, i, n);
    i += n;
  }
  return out;
}

std::string terminalText(const std::string& stationBytes) {
  return escapeControls(decodeStationText(stationBytes));
}

std::string nameProblem(const std::string& name, size_t maxBytes) {
  if (!isUtf8(name)) return "the name is not UTF-8 text";
  // The limit counts bytes, not characters, so a multi-byte character uses several bytes of it.
  if (name.size() > maxBytes) return "the name is longer than " + std::to_string(maxBytes) + " bytes";
  uint32_t cp;
  for (size_t i = 0; i < name.size();) {
    // isUtf8 has already passed, so n is never 0 here and the loop always advances.
    const size_t n = sequenceAt(name, i, &cp);
    if (isControl(cp)) return "the name holds control characters";
    i += n;
  }
  // Padding is cut when the name is read: trailing spaces would not come back.
  if (!name.empty() && name.back() == ' ') return "the name ends in a space";
  return std::string();
}

}  // namespace station
