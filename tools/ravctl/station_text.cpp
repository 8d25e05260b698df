// SPDX-License-Identifier: BSD-3-Clause
#include "station_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "client/capture.h"
#include "client/mac.h"
#include "station/role.h"


namespace ravctl {

std::string MacText(const uint8_t* mac) { return client::macText(mac); }

// Each byte becomes its high nibble's digit, then its low one, so {0x0A, 0xFF} gives "0AFF".
std::string Hex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    s += kDigits[data[i] >> 4];
    s += kDigits[data[i] & 0xF];
  }
  return s;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Separators are skipped only where a pair may start. An odd digit count or a non-hex character
// returns false, empty text gives no bytes and true, and out is written only on success.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
  std::vector<uint8_t> bytes;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ':' || c == '-' || c == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return false;
    const int hi = HexDigit(c);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    i += 2;
  }
  *out = bytes;
  return true;
}

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t* out) {
  size_t i = 0;
  unsigned base = 10;
  // "0x" alone is too short for the prefix, so it is read as decimal and fails at 'x'; empty text
  // fails at the next check.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const int d = base == 16 ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    // The value is refused before v * base + d could exceed max. With max 255, "256" stops at d =
    // 6, since 25 > (255 - 6) / 10 = 24, while "255" passes because 25 is not above 250 / 10.
    if (static_cast<uint64_t>(d) > max || v > (max - static_cast<uint64_t>(d)) / base) return false;
    v = v * base + static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

std::string RoleText(unsigned role) { return station::roleText(role); }

bool ParseStationMac(const std::string& text, uint8_t mac6[6]) {
  client::MacAddress mac;
  if (!client::MacAddress::parse(text, &mac)) return false;
  std::copy(mac.bytes().begin(), mac.bytes().end(), mac6);
  return true;
}

bool StatusAllowsCapture(const std::string& proc_status) { return client::statusAllowsCapture(proc_status); }

std::string TransferFailureText(const std::string& station, const std::string& what, const std::string& path,
                                bool started, unsigned sent, unsigned total, int code, const std::string& text) {
  // The block that went wrong is the one after the last confirmed.
  const std::string at = started ? "at block " + std::to_string(sent + 1) + " of " + std::to_string(total)
                                 : "at the start";
  // For example, with started true, sent 3 and total 10, the messages read "at block 4 of 10".
  // Code 1 names the path instead of the station.
  switch (code) {
    case -1: return station + ": no answer " + at + " of the " + what;
    case -2: return station + ": error confirmation " + at + " of the " + what;
    case -3: return station + ": unexpected confirmation " + at + " of the " + what;
    case 1: return what + " " + path + ": " + (text.empty() ? "cannot be sent" : text);
    default:
      return station + " refused the " + what + " " + at + ": " + (text.empty() ? "" : text + ", ") + "error " +
             std::to_string(code);
  }
}

}  // namespace ravctl
