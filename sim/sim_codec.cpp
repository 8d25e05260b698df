// SPDX-License-Identifier: BSD-3-Clause
#include "sim/sim_codec.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/wire/ravlink_crypt.h"

namespace sim {

// Defined with external linkage, as the header's extern declaration requires, so other simulator
// files can compare against the same 16 bytes.
const uint8_t kDiscoverySignature[16] = {0x5E, 0x21, 0xC4, 0x90, 0x7B, 0x3A, 0xD2, 0x18,
                                         0x66, 0xF0, 0x0C, 0x9D, 0x41, 0xB7, 0xE5, 0x2A};

namespace {

// Pass phrase that, salted with the DAK, gives the vendor message key.
const char kKeyPhrase[] = "Nrshh lnhq glqbrd bbeo jqxix ajruozeam emvcumkrzg here";
// sizeof counts the terminating NUL, so the derivation below passes sizeof - 1 bytes. Pinning that
// count at 54 makes any edit to the phrase fail the build instead of quietly changing every
// derived key.
static_assert(sizeof kKeyPhrase - 1 == 54, "pass phrase length");

// Maps one hex digit of either case to 0..15 and anything else to -1, which every caller treats as
// rejection.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Runs the library's IEEE CRC-32 over b[off, off + n); callers keep that range inside b.
uint32_t Crc32(const Bytes& b, size_t off, size_t n) {
  return crc32_ieee(b.data() + off, static_cast<int32_t>(n));
}

// Appends v least significant byte first, so 0x11223344 becomes 44 33 22 11.
void PutLe32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Accepts exactly the 17-character form XX:XX:XX:XX:XX:XX in either case. Step i reads digits at
// 3*i and 3*i+1 and the separator at 3*i+2, and skips the separator check after the sixth byte. On
// failure, out may already hold the bytes parsed before the error.
bool ParseMac(const std::string& text, Mac& out) {
  if (text.size() != 17) return false;
  for (size_t i = 0; i < 6; ++i) {
    int h = HexDigit(text[3 * i]), l = HexDigit(text[3 * i + 1]);
    if (h < 0 || l < 0) return false;
    if (i < 5 && text[3 * i + 2] != ':') return false;
    out[i] = static_cast<uint8_t>(h * 16 + l);
  }
  return true;
}

// Writes upper-case digits; 17 characters plus the NUL fit in the 20-byte buffer.
std::string MacText(const Mac& m) {
  char buf[20];
  snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return buf;
}

// Collects digits in pairs, with hi holding the pending high nibble. A separator is allowed only
// while no nibble is pending, so "0a:1B" gives 0A 1B, while "0 a" and an odd digit count both
// fail. An empty or separator-only string succeeds with out empty.
bool ParseHex(const std::string& text, Bytes& out) {
  out.clear();
  int hi = -1;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '\t') {
      if (hi >= 0) return false;
      continue;
    }
    int d = HexDigit(c);
    if (d < 0) return false;
    if (hi < 0) {
      hi = d;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + d));
      hi = -1;
    }
  }
  return hi < 0;
}

// Writes lower-case digits, two per byte, high nibble first, with no separators.
std::string HexText(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

// EVP_Digest sets n to the digest length, 32 for SHA-256, so the result is 64 hex characters.
std::string Sha256Hex(const Bytes& data) {
  uint8_t md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  return HexText(md, n);
}

// Offsets follow the RxFrame layout. The ethertype is read big-endian and MMTYPE little-endian, so
// bytes 12 A0 at offsets 15 and 16 give 0xA012. Everything from byte 19 on, including any OUI and
// Ethernet padding, goes into rest.
bool ParseFrame(const uint8_t* p, size_t n, RxFrame& f) {
  if (p == nullptr || n < 19) return false;
  memcpy(f.dst.data(), p, 6);
  memcpy(f.src.data(), p + 6, 6);
  f.ethertype = static_cast<uint16_t>(p[12] << 8 | p[13]);
  f.mmv = p[14];
  f.mmtype = static_cast<uint16_t>(p[15] | p[16] << 8);
  f.fmi = p[17];
  f.fmsn = p[18];
  f.rest.assign(p + 19, p + n);
  return true;
}

// Writes the fields in the order and byte order that ParseFrame reads them, so a built frame
// parses back to the same header. The reserve covers 19 header bytes, the 3-byte OUI and the body.
Bytes BuildFrame(const Mac& dst, const Mac& src, uint16_t ethertype, uint8_t mmv, uint16_t mmtype,
                 uint8_t fmi, uint8_t fmsn, bool with_oui, const Bytes& body) {
  Bytes f;
  f.reserve(22 + body.size());
  f.insert(f.end(), dst.begin(), dst.end());
  f.insert(f.end(), src.begin(), src.end());
  f.push_back(static_cast<uint8_t>(ethertype >> 8));
  f.push_back(static_cast<uint8_t>(ethertype));
  f.push_back(mmv);
  f.push_back(static_cast<uint8_t>(mmtype));
  f.push_back(static_cast<uint8_t>(mmtype >> 8));
  f.push_back(fmi);
  f.push_back(fmsn);
  if (with_oui) f.insert(f.end(), kOui, kOui + 3);
  f.insert(f.end(), body.begin(), body.end());
  // 60 is the Ethernet minimum without the frame check sequence. For example, a 10-byte body with
  // the OUI gives 19 + 3 + 10 = 32 bytes, followed by 28 zeros.
  if (f.size() < 60) f.resize(60, 0);
  return f;
}

// Derives the DAK from the password, then passes the fixed phrase, the DAK, an iteration count of
// 100 and key_ to KeymgrPbkdf1Key, which fills the 16-byte key.
VendorCipher::VendorCipher(const std::string& device_password) {
  uint8_t dak[16];
  ravlink_crypt::GenerateDAK(device_password, dak);
  KeymgrPbkdf1Key(reinterpret_cast<const uint8_t*>(kKeyPhrase), sizeof kKeyPhrase - 1, dak,
                  sizeof dak, 100, key_, sizeof key_);
}

// Takes the given 16 bytes as the key unchanged, with no derivation.
VendorCipher::VendorCipher(const uint8_t key[16]) { memcpy(key_, key, sizeof key_); }

bool VendorCipher::Encrypt(const uint8_t iv[16], Bytes& data) const { return Run(true, iv, data); }
bool VendorCipher::Decrypt(const uint8_t iv[16], Bytes& data) const { return Run(false, iv, data); }

// Shared by Encrypt and Decrypt. Padding is switched off, so the CBC output is exactly as long as
// the input; this is why inputs must be whole blocks. out has one spare block because EVP may
// write up to a block in the final call. data is replaced only when every call succeeds and the
// byte count matches, so on false it is left as it was.
bool VendorCipher::Run(bool encrypt, const uint8_t iv[16], Bytes& data) const {
  if (data.size() % 16 != 0) return false;
  // Zero blocks succeed without creating a cipher context.
  if (data.empty()) return true;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int len1 = 0, len2 = 0;
  Bytes out(data.size() + 16);
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key_, iv, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &len1, data.data(), static_cast<int>(data.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + len1, &len2) == 1;
  // The context is freed before the result is checked, so both success and failure release it.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok || static_cast<size_t>(len1 + len2) != data.size()) return false;
  out.resize(data.size());
  data.swap(out);
  return true;
}

// Follows the layout described in the header. With a 5-byte body, L is 6, the framed part is 2 + 6
// + 4 = 12 bytes and pad is 32 - 12 = 20, giving 32 bytes in all. The padding bytes come from rng,
// so the same seed reproduces the same frame.
Bytes FrameMmv1(uint8_t msg_id, const Bytes& body, std::mt19937_64& rng, bool corrupt_crc) {
  const size_t l = body.size() + 1;
  Bytes f;
  f.push_back(static_cast<uint8_t>(l));
  f.push_back(static_cast<uint8_t>(l >> 8));
  f.push_back(msg_id);
  f.insert(f.end(), body.begin(), body.end());
  // The CRC starts at offset 2, so it covers the msg id and body but not the length field.
  uint32_t crc = Crc32(f, 2, l);
  // Inverting every bit guarantees a CRC mismatch, which exercises the receiver's rejection path.
  if (corrupt_crc) crc ^= 0xFFFFFFFFu;
  PutLe32(f, crc);
  size_t pad = 32 - (f.size() % 16);  // 16..31 (16 when already aligned)
  if (pad == 32) pad = 16;
  for (size_t i = 0; i < pad; ++i) f.push_back(static_cast<uint8_t>(rng()));
  return f;
}

// Checks length, then padding, then CRC, and reports the first failure. msg_id and body are filled
// once length and padding have passed, so a kBadCrc result still carries them.
Unframed UnframeMmv1(const Bytes& plain) {
  Unframed u;
  if (plain.size() < 2) return u;
  size_t l = plain[0] | plain[1] << 8;
  // L counts the msg id plus the body, so a frame needs L + 6 bytes before padding; an L of 0
  // would leave no msg id.
  if (l == 0 || plain.size() < l + 6) {
    u.result = UnframeResult::kBadLength;
    return u;
  }
  size_t pad = plain.size() - (l + 6);
  // Mirrors FrameMmv1: pad must be 16..31 and the total must be whole blocks. For example, 32
  // bytes with L = 6 leaves a pad of 20.
  if (pad < 16 || pad > 31 || plain.size() % 16 != 0) {
    u.result = UnframeResult::kBadPadding;
    return u;
  }
  uint32_t got = 0;
  for (int i = 0; i < 4; ++i) got |= static_cast<uint32_t>(plain[2 + l + i]) << (8 * i);
  u.msg_id = plain[2];
  u.body.assign(plain.begin() + 3, plain.begin() + 2 + l);
  u.result = got == Crc32(plain, 2, l) ? UnframeResult::kOk : UnframeResult::kBadCrc;
  return u;
}

// Zero-pads short messages to 38 bytes; longer messages are left as they are.
Bytes FramePlain(uint8_t msg_id, const Bytes& body) {
  Bytes f;
  f.push_back(msg_id);
  f.insert(f.end(), body.begin(), body.end());
  if (f.size() < 38) f.resize(38, 0);
  return f;
}

// The framing draws its padding from rng before the 16 IV bytes are drawn, and this order fixes
// which values a given seed yields. FrameMmv1 always returns whole blocks, so Encrypt's length
// check passes and data is encrypted in place before being copied behind the IV.
Bytes SealMmv1(const VendorCipher& c, uint8_t msg_id, const Bytes& body, std::mt19937_64& rng,
               bool corrupt_crc) {
  Bytes data = FrameMmv1(msg_id, body, rng, corrupt_crc);
  Bytes out(16 + data.size());
  for (size_t i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(rng());
  c.Encrypt(out.data(), data);
  std::copy(data.begin(), data.end(), out.begin() + 16);
  return out;
}

// A valid seal is at least one IV plus 32 bytes, the smallest MMV 1 framing (L = 1 gives 7 bytes
// plus 25 padding). The first 16 sealed bytes serve as the IV. Early returns leave result at
// kTooShort.
Unframed OpenMmv1(const VendorCipher& c, const Bytes& sealed) {
  Unframed u;
  if (sealed.size() < 16 + 32 || (sealed.size() - 16) % 16 != 0) return u;
  Bytes data(sealed.begin() + 16, sealed.end());
  if (!c.Decrypt(sealed.data(), data)) return u;
  return UnframeMmv1(data);
}

// Both outputs share one pseudo-random stream: x is seeded from pattern_seed and stepped as a
// linear congruential generator, and each byte is taken from bits 16..23. The first cell puts the
// msg id and 0x00 on the wire only, then 488 pattern bytes on both outputs. For example,
// extra_cells = 2 and last_cell_size = 100 give 490 + 32 + 480 + 13 + 100 = 1115 wire bytes and
// 488 + 480 + 100 = 1068 delivered bytes.
ChannelMonitorBody BuildChannelMonitorBody(uint8_t msg_id, size_t extra_cells, size_t last_cell_size,
                                           uint32_t pattern_seed) {
  ChannelMonitorBody b;
  uint32_t x = pattern_seed * 2654435761u + 1;
  auto next = [&x]() {
    x = x * 1103515245u + 12345u;
    return static_cast<uint8_t>(x >> 16);
  };
  b.wire.push_back(msg_id);
  b.wire.push_back(0x00);
  for (size_t i = 2; i < 490; ++i) {
    uint8_t v = next();
    b.wire.push_back(v);
    b.delivered.push_back(v);
  }
  // Clamps the last cell to 1..480, so it is never empty or longer than a full cell; the value
  // only matters when extra_cells is above 0.
  if (last_cell_size < 1) last_cell_size = 1;
  if (last_cell_size > 480) last_cell_size = 480;
  size_t header = 32;
  for (size_t c = 0; c < extra_cells; ++c) {
    // Cell headers carry a recognisable marker; the receiver drops them.
    for (size_t i = 0; i < header; ++i) b.wire.push_back(static_cast<uint8_t>(0xC0 | (c & 0x3F)));
    // Every cell except the last carries a full 480 bytes.
    size_t n = c + 1 == extra_cells ? last_cell_size : 480;
    for (size_t i = 0; i < n; ++i) {
      uint8_t v = next();
      b.wire.push_back(v);
      b.delivered.push_back(v);
    }
    // Toggles between 32 and 13, so header lengths run 32, 13, 32, and so on.
    header = header == 32 ? 13 : 32;
  }
  return b;
}

// For s below 1533 the split is s - 41 and 41. Otherwise the first fragment takes 1492 and middle
// fragments take 1495. When a full middle fragment would leave fewer than 41 bytes, it takes r -
// 41 instead. For example, s = 3000 gives 1492, then r = 1508 takes 1467, leaving 41. Callers need
// s of at least 79 so that the first size is at least 38.
std::vector<size_t> FragmentSizes(size_t s) {
  // First frame: 5 header + 3 OUI + up to 1492; later: 5 header + up to 1495;
  // every frame payload at least 46, so at least 41 data bytes per fragment.
  std::vector<size_t> sizes;
  if (s < 1492 + 41) {
    sizes.push_back(s - 41);
    sizes.push_back(41);
    return sizes;
  }
  sizes.push_back(1492);
  size_t r = s - 1492;
  while (r > 1495) {
    size_t take = r - 1495 < 41 ? r - 41 : 1495;
    sizes.push_back(take);
    r -= take;
  }
  sizes.push_back(r);
  return sizes;
}

std::vector<Bytes> FragmentVendorMessage(const Mac& dst, const Mac& src, uint8_t mmv, uint16_t mmtype,
                                         uint8_t fmsn, const Bytes& message) {
  std::vector<Bytes> frames;
  // 79 = 38 + 41: the first frame needs 38 data bytes beside its 5 header and 3 OUI bytes to reach
  // 46, and the last frame needs 41.
  if (message.size() < 79) return frames;  // cannot make two fragments of legal size
  std::vector<size_t> sizes = FragmentSizes(message.size());
  // The fragment number must fit the low nibble of FMI, so more than 16 fragments are refused with
  // an empty result.
  if (sizes.size() > 16) return frames;
  const uint8_t last = static_cast<uint8_t>(sizes.size() - 1);
  size_t off = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    Bytes part(message.begin() + off, message.begin() + off + sizes[i]);
    off += sizes[i];
    // For example, three fragments get FMI 0x20, 0x21 and 0x22.
    const uint8_t fmi = static_cast<uint8_t>(last << 4 | i);
    frames.push_back(BuildFrame(dst, src, kEtherVendor, mmv, mmtype, fmi, fmsn, i == 0, part));
  }
  return frames;
}

}  // namespace sim
