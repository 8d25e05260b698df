// SPDX-License-Identifier: BSD-3-Clause
// Exported wrappers of the checksum and the key derivations.
#define RVL_MODULE "core/ravlink_utils"
#include <cctype>
#include <cstring>
#include <string>

#include "core/platform/platform_log.h"
#include "core/wire/ravlink_crypt.h"
#include "ravlink.h"

extern "C" {

void ravlink_set_trace_sink(ravlink_trace_sink sink) { set_trace_sink(sink); }

unsigned int ravlink_CRC32(const unsigned char* data, int len) {
  return crc32_ieee(data, len);
}

unsigned char ravlink_GenerateNMK(const char* password, unsigned char* nmk) {
  RVL_ASSERT(password != nullptr && nmk != nullptr);
  // Longer passwords are refused with 0 before any key is derived, so nmk is then left unwritten.
  if (strlen(password) > ravlink_crypt::kMaxPasswordLength) return 0;
  ravlink_crypt::GenerateNMK(password, nmk);
  return 1;
}

unsigned char ravlink_GenerateDAK(const char* password, unsigned char* dak) {
  RVL_ASSERT(password != nullptr && dak != nullptr);
  if (strlen(password) > ravlink_crypt::kMaxPasswordLength) return 0;
  ravlink_crypt::GenerateDAK(password, dak);
  return 1;
}

void ravlink_GenerateNID(const unsigned char* nmk, unsigned char level, unsigned char* nid) {
  RVL_ASSERT(nmk != nullptr && nid != nullptr);
  ravlink_crypt::GenerateNID(nmk, level, nid);
}

void ravlink_GenerateDPW(const char* text, unsigned char* out) {
  RVL_ASSERT(text != nullptr && out != nullptr);
  std::string norm;
  // Colons are dropped and letters upper-cased before derivation, so "ab:cd" and "ABCD" give the
  // same result.
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == ':') continue;
    norm.push_back(static_cast<char>(toupper(static_cast<unsigned char>(*p))));
  }
  std::string dpw;
  ravlink_crypt::GenerateDPW(norm, dpw);
  // out[0] holds the length, 19 for four dash-joined groups of four letters. The text starts at
  // out[1], which is zeroed for 64 bytes and then written with its terminator, so out must hold at
  // least 65 bytes.
  out[0] = static_cast<unsigned char>(dpw.size());
  memset(out + 1, 0, 64);
  memcpy(out + 1, dpw.c_str(), dpw.size() + 1);
}

}  // extern "C"
