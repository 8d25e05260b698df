// SPDX-License-Identifier: BSD-3-Clause
#include "core/wire/ravlink_crypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ravlink.h"

namespace {

// Writes each byte as two uppercase hex digits, high nibble first, so 0x5B becomes "5B"; the
// result compares directly with the upper-case vectors in these tests.
std::string hex(const unsigned char* p, size_t n) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// NMK vectors published with the HomePlug AV specification (network
// password to NMK, PBKDF1-SHA256, 1000 iterations).
TEST(Keys, NmkFromHomePlugAvVectors) {
  struct Case {
    const char* password;
    const char* nmk;
  } cases[] = {
      {"HomePlugAV", "50D3E4933F855B7040784DF815AA8DB7"},
      {"HomePlugAV0123", "B59319D7E8157BA001B018669CCEE30D"},
  };
  // Each password goes through ravlink_GenerateNMK, which returns 1 when it accepts the password,
  // and the 16-byte key is compared as hex; the password is streamed so a failing case names
  // itself.
  for (const Case& c : cases) {
    unsigned char nmk[16];
    EXPECT_EQ(ravlink_GenerateNMK(c.password, nmk), 1);
    EXPECT_EQ(hex(nmk, 16), c.nmk) << c.password;
  }
}

// NMK and DAK come from the same password here, so they can only differ if the two derivations
// hash different input.
TEST(Keys, NmkAndDakDifferForOnePassword) {
  unsigned char nmk[16], dak[16];
  ravlink_GenerateNMK("HomePlugAV", nmk);
  ravlink_GenerateDAK("HomePlugAV", dak);
  EXPECT_NE(memcmp(nmk, dak, 16), 0);
}

TEST(Keys, PasswordsLongerThan64AreRefused) {
  std::string p64(64, 'x'), p65(65, 'x');
  unsigned char out[16];
  // Sentinel fill: if a refused call wrote anything into out, some byte would no longer read 0xEE.
  memset(out, 0xEE, sizeof out);
  EXPECT_EQ(ravlink_GenerateNMK(p65.c_str(), out), 0);
  EXPECT_EQ(ravlink_GenerateDAK(p65.c_str(), out), 0);
  for (unsigned char b : out) EXPECT_EQ(b, 0xEE);
  // Exactly 64 characters is accepted, so the limit lies between 64 and 65.
  EXPECT_EQ(ravlink_GenerateNMK(p64.c_str(), out), 1);
}

TEST(Keys, LongestPasswordIsHashedWithItsWholeSalt) {
  // 64 characters + 8 salt bytes fill the 72-byte buffer exactly: the salt
  // must still change the result.
  std::string p64(64, 'q');
  unsigned char nmk[16], dak[16];
  ravlink_GenerateNMK(p64.c_str(), nmk);
  ravlink_GenerateDAK(p64.c_str(), dak);
  EXPECT_NE(memcmp(nmk, dak, 16), 0);
}

TEST(Keys, Pbkdf1NeverWritesPastItsBuffer) {
  std::vector<uint8_t> msg(200, 'a'), salt(100, 'b');
  uint8_t a[16], b[16];
  // Of 300 input bytes only the first 72 are hashed: the same 72 message bytes with no salt give
  // the same key, so the message fills the buffer first and the salt is dropped.
  KeymgrPbkdf1Key(msg.data(), msg.size(), salt.data(), salt.size(), 10, a, 16);
  KeymgrPbkdf1Key(msg.data(), 72, nullptr, 0, 10, b, 16);  // same first 72 bytes
  EXPECT_EQ(memcmp(a, b, 16), 0);
}

TEST(Keys, Pbkdf1StopsAtFirstZeroByte) {
  const uint8_t salt_with_zero[] = {1, 2, 0, 4};
  const uint8_t salt_cut[] = {1, 2};
  uint8_t a[16], b[16];
  // A zero byte ends the hashed input, so salt {1, 2, 0, 4} gives the same key as {1, 2}, here
  // with 3 iterations.
  KeymgrPbkdf1Key(reinterpret_cast<const uint8_t*>("pw"), 2, salt_with_zero, 4, 3, a, 16);
  KeymgrPbkdf1Key(reinterpret_cast<const uint8_t*>("pw"), 2, salt_cut, 2, 3, b, 16);
  EXPECT_EQ(memcmp(a, b, 16), 0);
}

// RFC 4231 test case 2 (HMAC-SHA-256, key "Jefe").
TEST(Keys, HmacRfc4231Case2) {
  const char* msg = "what do ya want for nothing?";
  uint8_t out[32];
  KeymgrHmac(reinterpret_cast<const uint8_t*>("Jefe"), 4, reinterpret_cast<const uint8_t*>(msg),
             strlen(msg), out, 32);
  EXPECT_EQ(hex(out, 32), "5BDCC146BF60754E6A042426089575C75A003F089D2739839DEC58B964EC3843");
}

// FIPS 180-4 example "abc".
TEST(Keys, Sha256Abc) {
  uint8_t out[32];
  sha256_ctx ctx;
  KeymgrSha256(reinterpret_cast<const uint8_t*>("abc"), 3, out, &ctx);
  EXPECT_EQ(hex(out, 32), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

TEST(Keys, NidLevelAndHashBits) {
  unsigned char nmk[16];
  ravlink_GenerateNMK("HomePlugAV", nmk);
  unsigned char nid1[7], nid5[7], nid0[7];
  ravlink_GenerateNID(nmk, 1, nid1);
  ravlink_GenerateNID(nmk, 5, nid5);
  ravlink_GenerateNID(nmk, 0, nid0);
  EXPECT_EQ(memcmp(nid1, nid5, 7), 0);  // only the low two bits of the level count
  // In the last byte, bits 6-7 stay clear and bits 4-5 carry the level, 0x10 for level 1; level 0
  // changes neither the first six bytes nor the low nibble.
  EXPECT_EQ(nid1[6] & 0xC0, 0);
  EXPECT_EQ(nid1[6] & 0x30, 0x10);
  EXPECT_EQ(memcmp(nid0, nid1, 6), 0);
  EXPECT_EQ(nid0[6] & 0x0F, nid1[6] & 0x0F);

  // A zero byte inside the NMK does not cut the hashed input.
  unsigned char z1[16] = {0}, z2[16] = {0};
  // Only the last byte differs, so the NID hash must cover all 16 bytes instead of stopping at the
  // first zero as the PBKDF1 input does.
  z2[15] = 1;
  unsigned char n1[7], n2[7];
  ravlink_GenerateNID(z1, 0, n1);
  ravlink_GenerateNID(z2, 0, n2);
  EXPECT_NE(memcmp(n1, n2, 7), 0);
}

TEST(Keys, DevicePasswordIgnoresColonsAndCase) {
  unsigned char a[65], b[65];
  ravlink_GenerateDPW("00:1f:84:0a:bc:de", a);
  ravlink_GenerateDPW("001F840ABCDE", b);
  EXPECT_EQ(memcmp(a, b, 65), 0);
  // The output is length-prefixed: a[0] is 19 (four groups of four letters plus three dashes), the
  // text runs from a[1] to a[19] with dashes at 5, 10 and 15, and a[20] ends it.
  EXPECT_EQ(a[0], 19);
  EXPECT_EQ(a[5], '-');
  EXPECT_EQ(a[10], '-');
  EXPECT_EQ(a[15], '-');
  EXPECT_EQ(a[20], 0);
  for (int i = 1; i < 20; ++i) {
    if (i % 5 == 0) continue;
    EXPECT_TRUE(a[i] >= 'A' && a[i] <= 'Z') << i;
  }
}

TEST(Crc32, KnownValues) {
  // 0xCBF43926 is the standard CRC-32 check value for "123456789"; an empty input yields 0.
  EXPECT_EQ(ravlink_CRC32(reinterpret_cast<const unsigned char*>("123456789"), 9), 0xCBF43926u);
  EXPECT_EQ(ravlink_CRC32(nullptr, 0), 0u);
}

}  // namespace
