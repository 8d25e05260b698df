// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/wire/ravlink_crypt"
#include "core/wire/ravlink_crypt.h"

#include <openssl/hmac.h>

#include <cstring>

#include "core/platform/platform_log.h"

namespace {

const uint8_t kNmkSalt[8] = {0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x86};
const uint8_t dak_salt[8] = {0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x85};
const uint8_t dpw_salt[8] = {0x3C, 0x91, 0xE4, 0x07, 0x5A, 0xD2, 0x66, 0xB8};

// CRC-32 lookup table for the reflected polynomial, with one entry per byte value, built at static
// initialization.
struct Crc32Table {
  uint32_t v[256];
  Crc32Table() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      v[i] = c;
    }
  }
};
const Crc32Table m_crc32_table;

// SHA-256 iterated: T = H(input), then c-1 more rounds over T.
void pbkdf1_rounds(const uint8_t* input, size_t len, unsigned iterations, uint8_t* out,
                   size_t olen) {
  // The digest has 32 bytes, so no more can be copied out.
  RVL_ASSERT(olen <= 32);
  sha256_ctx ctx;
  uint8_t t[32];
  KeymgrSha256(input, len, t, &ctx);
  // One context serves every round: with 1000 iterations, SHA-256 runs 1000 times, each later
  // round over the previous 32-byte digest.
  for (unsigned i = 1; i < iterations; ++i) KeymgrSha256(t, sizeof t, t, &ctx);
  memcpy(out, t, olen);
}

}  // namespace

// Frees the OpenSSL context that KeymgrSha256 creates on first use.
sha256_ctx::~sha256_ctx() {
  if (md != nullptr) EVP_MD_CTX_free(md);
}

void KeymgrSha256(const uint8_t* data, size_t length, uint8_t out[32], sha256_ctx* ctx) {
  RVL_ASSERT(ctx != nullptr && out != nullptr);
  // The context is created lazily and kept, so repeated calls on one ctx reuse it.
  if (ctx->md == nullptr) {
    ctx->md = EVP_MD_CTX_new();
    if (ctx->md == nullptr) RVL_FATAL("bad_alloc");
  }
  unsigned int n = 0;
  // Any failing step, or a digest length other than 32, ends the program rather than returning.
  if (EVP_DigestInit_ex(ctx->md, EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx->md, data, length) != 1 ||
      EVP_DigestFinal_ex(ctx->md, out, &n) != 1 || n != 32)
    RVL_FATAL("%s", "SHA-256 failed");
}

void KeymgrPbkdf1Key(const uint8_t* message, size_t mlen, const uint8_t* salt, size_t slen,
                     unsigned iterations, uint8_t* out, size_t olen) {
  // Message and salt are packed into one 72-byte buffer: the message first, cut to 72 bytes, then
  // as much salt as still fits.
  uint8_t buf[72] = {0};
  size_t m = mlen < sizeof buf ? mlen : sizeof buf;
  if (m > 0) memcpy(buf, message, m);
  if (salt != nullptr && slen != 0) {
    size_t s = slen < sizeof buf - m ? slen : sizeof buf - m;
    if (s > 0) memcpy(buf + m, salt, s);
  }
  // The hashed length stops at the first zero byte or at 72. A message with an embedded zero
  // hashes only what precedes it, without the salt.
  size_t len = strnlen(reinterpret_cast<const char*>(buf), sizeof buf);
  pbkdf1_rounds(buf, len, iterations, out, olen);
}

void KeymgrHmac(const uint8_t* key, size_t klen, const uint8_t* message, size_t mlen,
                uint8_t* out, size_t olen) {
  RVL_ASSERT(olen <= 32);
  uint8_t mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The SHA-256 MAC has 32 bytes, and only its first olen are copied out.
  if (HMAC(EVP_sha256(), key, static_cast<int>(klen), message, mlen, mac, &n) == nullptr)
    RVL_FATAL("%s", "HMAC failed");
  memcpy(out, mac, olen);
}

uint32_t crc32_ieee(const uint8_t* data, int32_t length) {
  // The register starts at all ones, is updated one byte per table lookup, and is inverted at the
  // end, so a length of 0 or less yields 0.
  uint32_t reg = 0xFFFFFFFFu;
  while (length-- > 0) reg = (reg >> 8) ^ m_crc32_table.v[(reg ^ *data++) & 0xFF];
  return ~reg;
}

namespace ravlink_crypt {

void GenerateNMK(std::string password, uint8_t nmk[16]) {
  RVL_ASSERT(!password.empty());
  KeymgrPbkdf1Key(reinterpret_cast<const uint8_t*>(password.data()), password.size(), kNmkSalt,
                  sizeof kNmkSalt, 1000, nmk, 16);
}

void GenerateDAK(std::string password, uint8_t dak[16]) {
  KeymgrPbkdf1Key(reinterpret_cast<const uint8_t*>(password.data()), password.size(), dak_salt,
                  sizeof dak_salt, 1000, dak, 16);
}

void GenerateNID(const uint8_t nmk[16], uint8_t level, uint8_t nid[7]) {
  uint8_t h[7];
  // The NMK is binary: hashed whole, not cut at a zero byte.
  pbkdf1_rounds(nmk, 16, 5, h, sizeof h);
  memcpy(nid, h, 6);
  // The low nibble keeps the high half of the seventh hash byte, and the two low bits of level go
  // above it: level 1 with h[6]=0xAB gives 0x1A.
  nid[6] = static_cast<uint8_t>(((level & 3) << 4) | (h[6] >> 4));
}

void GenerateDPW(std::string text, std::string& out) {
  uint8_t k[16];
  KeymgrPbkdf1Key(reinterpret_cast<const uint8_t*>(text.data()), text.size(), dpw_salt,
                  sizeof dpw_salt, 1000, k, sizeof k);
  for (int i = 0; i < 16; ++i) {
    // Each key byte maps to a letter A–Z by k%26. Dashes after the 4th, 8th and 12th letters give
    // 19 characters in groups of four.
    out.push_back(static_cast<char>('A' + k[i] % 26));
    if (i == 3 || i == 7 || i == 11) out.push_back('-');
  }
}

}  // namespace ravlink_crypt
