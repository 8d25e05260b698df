// SPDX-License-Identifier: BSD-3-Clause
#include "core/mac_text.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

#include "ravlink.h"

namespace {

// Each string is checked by ravlink_checkMacAddrFormat against an expected 0/1 flag. One- or
// two-digit hex groups in either case pass. Wrong group counts, dashes, three-digit, empty or
// non-hex groups fail.
TEST(MacText, FormatCheck) {
  struct Case {
    const char* text;
    unsigned char valid;
  } cases[] = {
      {"00:11:22:33:44:55", 1}, {"0:1:2:3:4:5", 1},        {"aA:bB:cC:dD:eE:fF", 1},
      {"00:11:22:33:44", 0},    {"00:11:22:33:44:55:66", 0}, {"00-11-22-33-44-55", 0},
      {"000:11:22:33:44:55", 0}, {"00:11:22:33:44:", 0},    {"00:11:22:33:44:gg", 0},
      {":00:11:22:33:44", 0},   {"00::11:22:33:44", 0},     {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ravlink_checkMacAddrFormat(c.text), c.valid) << c.text;
}

TEST(MacText, Convert) {
  struct Case {
    const char* text;
    // In the second case, unpadded groups join as "abcdef" and land right-aligned as 00 00 00 AB
    // CD EF.
    unsigned char bytes[6];
  } cases[] = {
      {"00:1f:84:0a:bc:de", {0x00, 0x1F, 0x84, 0x0A, 0xBC, 0xDE}},
      {"a:b:c:d:e:f", {0x00, 0x00, 0x00, 0xAB, 0xCD, 0xEF}},  // groups are not padded
      {"FF:FF:FF:FF:FF:FF", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    unsigned char out[6];
    ravlink_ConvertMACAddress(c.text, out);
    EXPECT_EQ(memcmp(out, c.bytes, 6), 0) << c.text;
  }
}

TEST(MacText, Helpers) {
  // The trailing 'g' stays lower case, so only hex letters are raised.
  EXPECT_EQ(_ravlink_toUpper("0a:bc:de:f0:12:3g"), "0A:BC:DE:F0:12:3g");
  EXPECT_EQ(_ravlink_trimAchar("00:11:22", ':'), "001122");
  char ip[256];
  // inet_addr yields network byte order, which _ravlink_iptos turns back into dotted text.
  _ravlink_iptos(inet_addr("192.168.1.20"), ip);
  EXPECT_STREQ(ip, "192.168.1.20");
  unsigned char m[6] = {0x00, 0x1F, 0x84, 0x0A, 0xBC, 0xDE};
  EXPECT_EQ(format_mac(m), "00:1F:84:0A:BC:DE");
}

TEST(MacText, UnknownAdapterHasNoAddress) {
  char out[18];
  // An unknown adapter name gives 0. The 18 bytes hold 17 characters plus a terminator.
  EXPECT_EQ(ravlink_GetMacAddress("rvl-no-such-if", out), 0);
}

using MacTextDeathTest = ::testing::Test;
TEST_F(MacTextDeathTest, ConvertingOnlyColonsIsAnAssertion) {
  unsigned char out[6];
  // EXPECT_EXIT runs the call in a child process, which must exit with code 1.
  EXPECT_EXIT(ravlink_ConvertMACAddress(":::::", out), ::testing::ExitedWithCode(1), "");
}

}  // namespace
