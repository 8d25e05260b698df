// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/n2/encryption_manager"
#include "core/n2/encryption_manager.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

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
  if (len == 0) return true;
  RVL_ASSERT(data != nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int out1 = 0, out2 = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv, encrypt) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, data, &out1, data, static_cast<int>(len)) == 1 &&
            EVP_CipherFinal_ex(ctx, data + out1, &out2) == 1 &&
            static_cast<size_t>(out1 + out2) == len;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace

TEncryptionManager::TEncryptionManager(const std::string& dpw) {
  // The vectors must not be predictable, so the key comes from the CSPRNG.
  if (RAND_bytes(iv_key_, sizeof iv_key_) != 1) RVL_FATAL("RAND_bytes failed");
  unsigned char dak[16];
  GenerateDAK(dpw, dak);
  KeymgrPbkdf1Key(reinterpret_cast<const uint8_t*>(kPassPhrase), sizeof kPassPhrase - 1, dak,
                  sizeof dak, kKeyIterations, aes_key_, sizeof aes_key_);
}

void TEncryptionManager::GenerateIV(unsigned char* iv) {
  RVL_ASSERT(iv != nullptr);
  uint32_t c = counter_.fetch_add(1);
  uint32_t v = c * 8u + 3u;
  unsigned char msg[4] = {
      static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>((v >> 8) & 0xFF),
      static_cast<unsigned char>((v >> 16) & 0xFF), static_cast<unsigned char>(v >> 24)};
  KeymgrHmac(iv_key_, sizeof iv_key_, msg, sizeof msg, iv, kBlock);
}

bool TEncryptionManager::AesEncrypt(const unsigned char* iv, unsigned char* data,
                                    size_t len) const {
  return CbcEncrypt(aes_key_, iv, data, len);
}

bool TEncryptionManager::AesDecrypt(const unsigned char* iv, unsigned char* data,
                                    size_t len) const {
  return CbcDecrypt(aes_key_, iv, data, len);
}

bool TEncryptionManager::CbcEncrypt(const unsigned char* key, const unsigned char* iv,
                                    unsigned char* data, size_t len) {
  return cbc(key, iv, data, len, 1);
}

bool TEncryptionManager::CbcDecrypt(const unsigned char* key, const unsigned char* iv,
                                    unsigned char* data, size_t len) {
  return cbc(key, iv, data, len, 0);
}

}  // namespace ravlink_crypt
