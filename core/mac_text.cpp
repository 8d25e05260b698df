// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/main"
#include "core/mac_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/n1/hw_address.h"
#include "core/platform/platform_log.h"
#include "ravlink.h"

// Only a to f are raised, which is all a hex MAC text needs; other letters stay as they are, so
// "0a:bc:xy" becomes "0A:BC:xy".
std::string _ravlink_toUpper(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Drops every copy of c, not only leading or trailing ones: "00:11:22" without ':' becomes
// "001122".
std::string _ravlink_trimAchar(const std::string& text, char c) {
  std::string out;
  for (char x : text)
    if (x != c) out.push_back(x);
  return out;
}

// Writes the low 48 bits of value, most significant byte first; higher bits are ignored. For
// example, 0x0A0B0C0D0E0F gives 0A 0B 0C 0D 0E 0F.
void _ravlink_unpack(unsigned char out[6], int64_t value) {
  for (int i = 0; i < 6; ++i) out[i] = static_cast<unsigned char>((value >> (8 * (5 - i))) & 0xFF);
}

// The bytes are printed in memory order, so an address in network byte order comes out as the
// usual dotted text.
void _ravlink_iptos(uint32_t addr, char out[256]) {
  memset(out, 0, 256);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&addr);
  snprintf(out, 256, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

std::string format_mac(const unsigned char mac[6]) { return mac_bytes_to_text(mac); }

extern "C" {

// Accepts six groups of one or two hex digits separated by five colons; lengths 11 ("1:2:3:4:5:6")
// to 17 are allowed. An empty group is refused at its colon, and a trailing colon is refused by
// the final group > 0 test.
unsigned char ravlink_checkMacAddrFormat(const char* text) {
  RVL_ASSERT(text != nullptr);
  size_t len = strlen(text);
  if (len < 11 || len > 17) return 0;
  int colons = 0;
  int group = 0;
  int groups = 1;
  for (size_t i = 0; i < len; ++i) {
    char c = text[i];
    if (c == ':') {
      if (group == 0) return 0;
      ++colons;
      ++groups;
      group = 0;
      continue;
    }
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return 0;
    if (++group > 2) return 0;
  }
  return (colons == 5 && groups == 6 && group > 0) ? 1 : 0;
}

void ravlink_ConvertMACAddress(const char* text, unsigned char* mac) {
  RVL_ASSERT(text != nullptr && mac != nullptr);
  const bool converted = mac_text_to_bytes(text, mac);
  RVL_ASSERT(converted);
}

// format_mac gives 17 characters, and the terminator is copied as well, so out needs room for 18
// bytes.
unsigned char ravlink_GetMacAddress(const char* device, char* out) {
  RVL_ASSERT(device != nullptr && out != nullptr);
  unsigned char mac[6];
  if (!os_hardware_address(device, mac)) return 0;
  std::string text = format_mac(mac);
  memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

}  // extern "C"
