// SPDX-License-Identifier: BSD-3-Clause
// Key derivations of HomePlug AV (PBKDF1 over SHA-256) and the library's
// CRC-32.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>

// Working context for KeymgrSha256; may be reused across calls.
struct sha256_ctx {
  EVP_MD_CTX* md = nullptr;
  ~sha256_ctx();
};

void KeymgrSha256(const uint8_t* data, size_t length, uint8_t out[32], sha256_ctx* ctx);

// PBKDF1-SHA256. Message and salt are joined in a 72-byte buffer; the hashed
// input ends at the buffer's first zero byte. Inputs longer than the buffer
// are cut to it, never written past it.
void KeymgrPbkdf1Key(const uint8_t* message, size_t mlen, const uint8_t* salt, size_t slen,
                     unsigned iterations, uint8_t* out, size_t olen);

// HMAC-SHA256 (RFC 2104); olen at most 32.
void KeymgrHmac(const uint8_t* key, size_t klen, const uint8_t* message, size_t mlen,
                uint8_t* out, size_t olen);

uint32_t crc32_ieee(const uint8_t* data, int32_t length);

namespace ravlink_crypt {

// Longest network or device password HomePlug AV allows.
constexpr size_t kMaxPasswordLength = 64;

void GenerateNMK(std::string password, uint8_t nmk[16]);
void GenerateDAK(std::string password, uint8_t dak[16]);
void GenerateNID(const uint8_t nmk[16], uint8_t level, uint8_t nid[7]);
void GenerateDPW(std::string text, std::string& out);

}  // namespace ravlink_crypt
