// SPDX-License-Identifier: BSD-3-Clause
// Hand-built frames for the simulator tests. Requests are assembled byte by
// byte from the wire layouts, with OpenSSL used directly, so that a mistake
// in the simulator's own codec cannot cancel itself out.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/wire/ravlink_crypt.h"

namespace simtest {

using Bytes = std::vector<uint8_t>;
using Mac6 = std::array<uint8_t, 6>;

inline Bytes Cbc(bool enc, const uint8_t key[16], const uint8_t iv[16], const Bytes& in) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  Bytes out(in.size() + 16);
  int a = 0, b = 0;
  EVP_CipherInit_ex(c, EVP_aes_128_cbc(), nullptr, key, iv, enc ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_CipherUpdate(c, out.data(), &a, in.data(), static_cast<int>(in.size()));
  EVP_CipherFinal_ex(c, out.data() + a, &b);
  EVP_CIPHER_CTX_free(c);
  out.resize(static_cast<size_t>(a + b));
  return out;
}

// SHA-256 applied `rounds` times, the first time over `in`.
inline Bytes ShaRounds(Bytes in, unsigned rounds) {
  for (unsigned i = 0; i < rounds; ++i) {
    uint8_t md[32];
    unsigned n = 0;
    EVP_Digest(in.data(), in.size(), md, &n, EVP_sha256(), nullptr);
    in.assign(md, md + 32);
  }
  return in;
}

// The vendor key from a device password: DAK = PBKDF1(password, DAK salt,
// 1000), key = PBKDF1(pass phrase + DAK cut at its first zero byte, 100).
inline Bytes KeyFromPassword(const std::string& pw) {
  static const uint8_t salt[8] = {0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x85};
  Bytes in(pw.begin(), pw.end());
  in.insert(in.end(), salt, salt + 8);
  Bytes dak = ShaRounds(in, 1000);
  dak.resize(16);
  const std::string phrase = "Nrshh lnhq glqbrd bbeo jqxix ajruozeam emvcumkrzg here";
  Bytes k(phrase.begin(), phrase.end());
  for (uint8_t b : dak) {
    if (b == 0) break;
    k.push_back(b);
  }
  Bytes key = ShaRounds(k, 100);
  key.resize(16);
  return key;
}

inline void Le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline Bytes Header(const Mac6& dst, const Mac6& src, uint16_t ethertype, uint8_t mmv, uint16_t mmtype,
                    bool oui) {
  Bytes f(dst.begin(), dst.end());
  f.insert(f.end(), src.begin(), src.end());
  f.push_back(static_cast<uint8_t>(ethertype >> 8));
  f.push_back(static_cast<uint8_t>(ethertype));
  f.push_back(mmv);
  f.push_back(static_cast<uint8_t>(mmtype));
  f.push_back(static_cast<uint8_t>(mmtype >> 8));
  f.push_back(0);
  f.push_back(0);
  if (oui) {
    f.push_back(0x00);
    f.push_back(0x1F);
    f.push_back(0x84);
  }
  return f;
}

// A vendor request as the library frames it: at MMV 1 IV + encrypted
// (L, id, body, CRC, padding); otherwise id + body + zeros to 38 bytes.
inline Bytes VendorRequest(const Mac6& dst, const Mac6& src, uint8_t mmv, uint16_t mmtype, uint8_t id,
                           const Bytes& body, const Bytes& key, bool bad_crc = false) {
  Bytes f = Header(dst, src, 0x8912, mmv, mmtype, true);
  if (mmv == 1) {
    Bytes p;
    size_t l = body.size() + 1;
    p.push_back(static_cast<uint8_t>(l));
    p.push_back(static_cast<uint8_t>(l >> 8));
    p.push_back(id);
    p.insert(p.end(), body.begin(), body.end());
    uint32_t crc = crc32_ieee(p.data() + 2, static_cast<int32_t>(l));
    Le32(p, bad_crc ? ~crc : crc);
    size_t pad = (p.size() % 16 == 0) ? 16 : 32 - p.size() % 16;
    for (size_t i = 0; i < pad; ++i) p.push_back(static_cast<uint8_t>(0xA0 + i));
    uint8_t iv[16];
    for (int i = 0; i < 16; ++i) iv[i] = static_cast<uint8_t>(i * 7 + id);
    Bytes c = Cbc(true, key.data(), iv, p);
    f.insert(f.end(), iv, iv + 16);
    f.insert(f.end(), c.begin(), c.end());
  } else {
    f.push_back(id);
    f.insert(f.end(), body.begin(), body.end());
    while (f.size() < 22 + 38) f.push_back(0);
  }
  return f;
}

struct Decoded {
  bool ok = false;
  uint16_t ethertype = 0;
  uint8_t mmv = 0;
  uint16_t mmtype = 0;
  uint8_t id = 0;
  bool crc_ok = false;
  Bytes body;  // at MMV 1 exactly the body; otherwise including zero padding
};

// Decodes an answer the way a receiver that knows the layouts would.
inline Decoded DecodeVendor(const Bytes& f, const Bytes& key) {
  Decoded d;
  if (f.size() < 22) return d;
  d.ethertype = static_cast<uint16_t>(f[12] << 8 | f[13]);
  d.mmv = f[14];
  d.mmtype = static_cast<uint16_t>(f[15] | f[16] << 8);
  if (f[17] != 0 || f[18] != 0 || f[19] != 0x00 || f[20] != 0x1F || f[21] != 0x84) return d;
  Bytes rest(f.begin() + 22, f.end());
  if (d.mmv == 1 && d.mmtype != 0xA042) {
    if (rest.size() < 48 || (rest.size() - 16) % 16 != 0) return d;
    Bytes p = Cbc(false, key.data(), rest.data(), Bytes(rest.begin() + 16, rest.end()));
    size_t l = p[0] | p[1] << 8;
    if (l == 0 || p.size() < l + 6) return d;
    size_t pad = p.size() - (l + 6);
    if (pad < 16 || pad > 31) return d;
    d.id = p[2];
    d.body.assign(p.begin() + 3, p.begin() + 2 + static_cast<long>(l));
    uint32_t got = p[2 + l] | p[3 + l] << 8 | p[4 + l] << 16 | static_cast<uint32_t>(p[5 + l]) << 24;
    d.crc_ok = got == crc32_ieee(p.data() + 2, static_cast<int32_t>(l));
  } else {
    if (rest.empty()) return d;
    d.id = rest[0];
    d.body.assign(rest.begin() + 1, rest.end());
    d.crc_ok = true;
  }
  d.ok = true;
  return d;
}

}  // namespace simtest
