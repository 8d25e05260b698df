// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/n2/encryption_manager"
#include "core/n2/encryption_manager.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>

#include "core/platform/platform_log.h"
#include "core/wire/ravlink_crypt.h"

namespace ravlink_crypt {

namespace {

const char kPassPhrase[] = "Nrshh lnhq glqbrd bbeo jqxix ajruozeam emvcumkrzg here";
constexpr unsigned kKeyIterations = 100;

// One CBC pass without padding; the caller supplies whole blocks.
bool cbc(const unsigned char* key, const unsigned char* iv, unsigned char* data, size_t len,
         int encrypt) {
  RVL_ASSERT(key != nullptr && iv != nullptr);
  RVL_ASSERT(len % TEncryptionManager::kBlock == 0);
  // Zero length succeeds before any context is made, so data may then be null.
  if (len == 0) return true;
  RVL_ASSERT(data != nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int out1 = 0, out2 = 0;
  // The chain stops at the first failure. With padding off, Final adds nothing, so for len 32 out1
  // is 32, out2 is 0 and the sum check holds. The context is freed on every path.
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv, encrypt) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, data, &out1, data, static_cast<int>(len)) == 1 &&
            EVP_CipherFinal_ex(ctx, data + out1, &out2) == 1 &&
            static_cast<size_t>(out1 + out2) == len;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

// A context keyed for one direction, without padding; null on failure.
EVP_CIPHER_CTX* keyed_cipher(const unsigned char* key, int encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return nullptr;
  // Keyed without a vector; cbc_keyed sets one for each frame.
  if (EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, nullptr, encrypt) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

// CBC over whole blocks with a keyed context: only the vector is set.
bool cbc_keyed(EVP_CIPHER_CTX* ctx, const unsigned char* iv, unsigned char* data, size_t len) {
  if (len == 0) return true;
  RVL_ASSERT(data != nullptr);
  int out1 = 0, out2 = 0;
  // Null cipher and key with -1 keep the key schedule and direction that keyed_cipher set and load
  // only iv, so CBC chaining restarts from that vector on every call. The caller must hold that
  // direction's mutex.
  return EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1) == 1 &&
         EVP_CipherUpdate(ctx, data, &out1, data, static_cast<int>(len)) == 1 &&
         EVP_CipherFinal_ex(ctx, data + out1, &out2) == 1 && static_cast<size_t>(out1 + out2) == len;
}

// An HMAC-SHA-256 context keyed with key; null on failure.
EVP_MAC_CTX* keyed_hmac(const unsigned char* key, size_t klen) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (mac == nullptr) return nullptr;
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  EVP_MAC_free(mac);  // the context keeps its own reference
  if (ctx == nullptr) return nullptr;
  // A writable array because the parameter constructor takes char*; size 0 lets it use the
  // string's own length.
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(ctx, key, klen, params) != 1) {
    EVP_MAC_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

}  // namespace

// A failure of RAND_bytes is fatal. A null cipher or MAC context is not fatal, because each user
// of it falls back to a per-call path.
TEncryptionManager::TEncryptionManager(const std::string& dpw) {
  // The vectors must not be predictable, so the key comes from the CSPRNG.
  if (RAND_bytes(iv_key_, sizeof iv_key_) != 1) RVL_FATAL("RAND_bytes failed");
  unsigned char dak[16];
  GenerateDAK(dpw, dak);
  // The AES key comes from the fixed phrase (the sizeof - 1 leaves out its terminating NUL) and
  // the 16-byte DAK, over kKeyIterations rounds.
  KeymgrPbkdf1Key(reinterpret_cast<const uint8_t*>(kPassPhrase), sizeof kPassPhrase - 1, dak,
                  sizeof dak, kKeyIterations, aes_key_, sizeof aes_key_);
  enc_ = keyed_cipher(aes_key_, 1);
  dec_ = keyed_cipher(aes_key_, 0);
  mac_ = keyed_hmac(iv_key_, sizeof iv_key_);
}

// These OpenSSL free functions do nothing on null, so contexts that failed to be made need no
// check.
TEncryptionManager::~TEncryptionManager() {
  EVP_CIPHER_CTX_free(enc_);
  EVP_CIPHER_CTX_free(dec_);
  EVP_MAC_CTX_free(mac_);
}

void TEncryptionManager::GenerateIV(unsigned char* iv) {
  RVL_ASSERT(iv != nullptr);
  // fetch_add gives every caller its own counter value, even across threads, and wraps after 2^32.
  // For c = 1, v = 11, which is encoded little-endian as 0B 00 00 00.
  uint32_t c = counter_.fetch_add(1);
  uint32_t v = c * 8u + 3u;
  unsigned char msg[4] = {
      static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>((v >> 8) & 0xFF),
      static_cast<unsigned char>((v >> 16) & 0xFF), static_cast<unsigned char>(v >> 24)};
  // The shared MAC context is only used under mac_mu_. If any step fails or the digest is under 16
  // bytes, KeymgrHmac below computes the vector from the same key and message.
  if (mac_ != nullptr) {
    std::lock_guard<std::mutex> lock(mac_mu_);
    unsigned char out[32];
    size_t n = 0;
    // A null key starts a new message under the key already set.
    if (EVP_MAC_init(mac_, nullptr, 0, nullptr) == 1 && EVP_MAC_update(mac_, msg, sizeof msg) == 1 &&
        EVP_MAC_final(mac_, out, &n, sizeof out) == 1 && n >= kBlock) {
      // Keeps the first 16 of the 32 digest bytes.
      memcpy(iv, out, kBlock);
      return;
    }
  }
  KeymgrHmac(iv_key_, sizeof iv_key_, msg, sizeof msg, iv, kBlock);
}

bool TEncryptionManager::AesEncrypt(const unsigned char* iv, unsigned char* data,
                                    size_t len) const {
  RVL_ASSERT(iv != nullptr);
  RVL_ASSERT(len % kBlock == 0);
  // Without a keyed context, the static path builds a context from aes_key_ on each call.
  // Encryption and decryption lock separate mutexes, so the two can run at the same time.
  if (enc_ == nullptr) return CbcEncrypt(aes_key_, iv, data, len);
  std::lock_guard<std::mutex> lock(enc_mu_);
  return cbc_keyed(enc_, iv, data, len);
}

bool TEncryptionManager::AesDecrypt(const unsigned char* iv, unsigned char* data,
                                    size_t len) const {
  RVL_ASSERT(iv != nullptr);
  RVL_ASSERT(len % kBlock == 0);
  if (dec_ == nullptr) return CbcDecrypt(aes_key_, iv, data, len);
  std::lock_guard<std::mutex> lock(dec_mu_);
  return cbc_keyed(dec_, iv, data, len);
}

// Uses no manager state: a context is created, keyed and freed on every call.
bool TEncryptionManager::CbcEncrypt(const unsigned char* key, const unsigned char* iv,
                                    unsigned char* data, size_t len) {
  return cbc(key, iv, data, len, 1);
}

bool TEncryptionManager::CbcDecrypt(const unsigned char* key, const unsigned char* iv,
                                    unsigned char* data, size_t len) {
  return cbc(key, iv, data, len, 0);
}

}  // namespace ravlink_crypt
