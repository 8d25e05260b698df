// SPDX-License-Identifier: BSD-3-Clause
// Keys and cipher of the encrypted vendor messages (MMV 1).
//
// The AES-128 key is derived from the station's device password; each
// message gets a fresh initialisation vector: the first 16 bytes of
// HMAC-SHA-256(IV key, LE32(counter * 8 + 3)), the counter advancing per
// vector.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

struct evp_cipher_ctx_st;
struct evp_mac_ctx_st;

namespace ravlink_crypt {

class TEncryptionManager {
 public:
  static constexpr size_t kBlock = 16;
  static constexpr size_t kIVKeySize = 32;

  explicit TEncryptionManager(const std::string& dpw);
  ~TEncryptionManager();
  TEncryptionManager(const TEncryptionManager&) = delete;
  TEncryptionManager& operator=(const TEncryptionManager&) = delete;

  // Writes the next 16-byte vector. Safe from several threads.
  void GenerateIV(unsigned char* iv);
  // AES-128-CBC in place under the derived key; len a multiple of 16. The
  // vector is not modified. False only if the cipher library fails. Safe
  // from several threads: each direction keeps one keyed context, used by
  // one thread at a time.
  bool AesEncrypt(const unsigned char* iv, unsigned char* data, size_t len) const;
  bool AesDecrypt(const unsigned char* iv, unsigned char* data, size_t len) const;

  // The cipher step with an explicit key.
  static bool CbcEncrypt(const unsigned char* key, const unsigned char* iv, unsigned char* data,
                         size_t len);
  static bool CbcDecrypt(const unsigned char* key, const unsigned char* iv, unsigned char* data,
                         size_t len);

  const unsigned char* IVKey() const { return iv_key_; }
  const unsigned char* AesKey() const { return aes_key_; }
  uint32_t Counter() const { return counter_.load(); }

 private:
  // Requests go out on the caller's thread, acknowledgements on the worker.
  std::atomic<uint32_t> counter_{0};
  unsigned char iv_key_[kIVKeySize];
  unsigned char aes_key_[16];

  // Keyed once: a frame only sets its vector (a fresh context per frame
  // costs a cipher lookup and a key schedule, several times the cipher).
  // Null when the cipher library could not make one: the per-call path is
  // used then.
  mutable std::mutex enc_mu_, dec_mu_, mac_mu_;
  evp_cipher_ctx_st* enc_ = nullptr;
  evp_cipher_ctx_st* dec_ = nullptr;
  evp_mac_ctx_st* mac_ = nullptr;
};

}  // namespace ravlink_crypt
