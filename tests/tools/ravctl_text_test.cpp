// SPDX-License-Identifier: BSD-3-Clause
// ravctl's texts, its JSON helpers and its backup file: the old format read
// back, hostile input refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup_file.h"
#include "json_text.h"
#include "station/identity.h"
#include "station_text.h"
#include "tools/old_backup.h"

namespace {


// ParseHex takes byte pairs with optional colon, hyphen or space between them in any case; Hex
// prints them upper case and joined.
TEST(StationText, HexAndNumbers) {
  std::vector<uint8_t> b;
  EXPECT_TRUE(ravctl::ParseHex("00:1f-84 0A", &b));
  EXPECT_EQ(ravctl::Hex(b), "001F840A");
  // Refused: an odd digit count ("0", "123"), a non-hex digit, and a 0x prefix, which ParseHex
  // does not take.
  for (const char* bad : {"0", "0g", "123", "0x12"}) EXPECT_FALSE(ravctl::ParseHex(bad, &b)) << bad;
  uint64_t v = 0;
  // ParseUnsigned takes decimal or a 0x hex prefix and checks the value against the given upper
  // bound.
  EXPECT_TRUE(ravctl::ParseUnsigned("0xFFFFFFFF", 0xFFFFFFFF, &v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
  EXPECT_TRUE(ravctl::ParseUnsigned("65535", 65535, &v));
  // Refused: one past the bound, empty, a bare prefix, a sign, an exponent, and a number past 64
  // bits.
  for (const char* bad : {"65536", "", "0x", "-1", "1e3", "99999999999999999999999"})
    EXPECT_FALSE(ravctl::ParseUnsigned(bad, 65535, &v)) << bad;
  // The bound is checked even for a single digit.
  EXPECT_FALSE(ravctl::ParseUnsigned("5", 3, &v)) << "a digit above the bound";
}

// A MAC is taken with colons, with hyphens, or with no separator, in any case; MacText always
// prints upper case with colons.
TEST(StationText, StationMacForms) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"00:1f:84:0a:bc:de", true},
      {"00:1F:84:0A:BC:DE", true},
      {"00-1f-84-0a-bc-de", true},
      {"001f840abcde", true},
      {"001F840ABCDE", true},
      {"00:1f-84:0a:bc:de", false},  // mixed separators
      {"00.1f.84.0a.bc.de", false},
      {"001f840abcd", false},
      {"001f840abcdef", false},
      {"001f840abcdg", false},
      {"00:1f:84:0a:bc:d", false},
      {"00:1f:84:0a:bc:dex", false},
      {"0:1f:84:0a:bc:de0", false},
      {"+01f840abcde", false},
      {"", false},
  };
  // mac is zeroed each time, and MacText is checked only for accepted forms.
  for (const auto& c : cases) {
    uint8_t mac[6] = {0};
    // Refused: mixed separators, dots, one digit short or long, a non-hex digit, a short or long
    // group, and a leading plus sign.
    EXPECT_EQ(ravctl::ParseStationMac(c.text, mac), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ravctl::MacText(mac), "00:1F:84:0A:BC:DE") << c.text;
    }
  }
}

// In these cases capture is allowed when CapEff has bit 0x2000 set: 0x3000 and 0x2000 pass, 0x1000
// fails. A permitted set without the effective one denies, as does a missing, empty or unparsable
// CapEff line.
TEST(StationText, CaptureRightsFromProcStatus) {
  const struct {
    const char* status;
    bool allowed;
  } cases[] = {
      {"Name:\travctl\nCapInh:\t0000000000000000\nCapEff:\t000001ffffffffff\n", true},  // root
      {"CapEff:\t0000000000003000\n", true},  // cap_net_raw,cap_net_admin by setcap
      {"CapEff:\t0000000000002000\n", true},
      {"CapEff:\t0000000000001000\n", false},  // cap_net_admin only
      {"CapPrm:\t0000000000002000\nCapEff:\t0000000000000000\n", false},  // permitted, not effective
      {"CapEff:\t0000000000000000\n", false},
      {"CapEff:\tzz\n", false},
      {"CapEff:", false},
      {"Name:\tx\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ravctl::StatusAllowsCapture(c.status), c.allowed) << c.status;
}

// sent counts blocks already acknowledged, so 61 of 121 reports block 62. Codes -1, -2 and -3 give
// no answer, an error confirmation and an unexpected confirmation, with the text argument unused;
// a positive code the station gives is shown with its text and number.
TEST(StationText, TransferFailureSaysWhereAndWhy) {
  const char kSta[] = "02:00:00:00:00:01";
  const struct {
    bool started;
    unsigned sent, total;
    int code;
    const char* text;
    const char* want;
  } cases[] = {
      {true, 61, 121, -1, "Link is down", "02:00:00:00:00:01: no answer at block 62 of 121 of the firmware image"},
      {false, 0, 0, -1, "Link is down", "02:00:00:00:00:01: no answer at the start of the firmware image"},
      {true, 0, 121, -2, "APL2C_ERROR.CNF arrived",
       "02:00:00:00:00:01: error confirmation at block 1 of 121 of the firmware image"},
      {true, 120, 121, -3, "UNDEF ERROR arrived",
       "02:00:00:00:00:01: unexpected confirmation at block 121 of 121 of the firmware image"},
      {true, 1, 121, 5, "Flash write error", "02:00:00:00:00:01 refused the firmware image at block 2 of 121: "
                                             "Flash write error, error 5"},
      {false, 0, 0, 5, "", "02:00:00:00:00:01 refused the firmware image at the start: error 5"},
      {false, 0, 0, 1, "File too large", "firmware image /tmp/fw.bin: File too large"},
  };
  // The cases with started false report the start of the image instead of a block number.
  for (const auto& c : cases)
    EXPECT_EQ(ravctl::TransferFailureText(kSta, "firmware image", "/tmp/fw.bin", c.started, c.sent, c.total, c.code,
                                          c.text),
              c.want);
}

// kOldBackup is parsed into the station settings; each field is checked, and writing it again must
// give the same text.
TEST(BackupFile, AFileOfTheOldFormatRestores) {
  station::Settings s;
  std::string from, why;
  ASSERT_TRUE(ravctl::ParseBackup(kOldBackup, &s, &from, &why)) << why;
  EXPECT_EQ(from, "02:00:00:00:00:01");
  EXPECT_EQ(ravctl::Hex(s.nid.data(), s.nid.size()), "01020304050607");
  EXPECT_EQ(ravctl::Hex(s.nmk.data(), s.nmk.size()), "00112233445566778899AABBCCDDEEFF");
  // 0x00400001 is 4194305, the decimal the damaged-file cases edit.
  EXPECT_EQ(s.options, 0x00400001u);
  EXPECT_EQ(station::versionOf(s.identity), "V0.2.0.5RD200v2-NA-SIM");
  EXPECT_EQ(station::nameOf(s.identity), "K\xFC" "che 2");
  // Byte 63, the last of the 64-byte block, stays zero as read.
  EXPECT_EQ(s.identity[63], 0) << "the block as read, zeros kept";
  // Written again, the file is the same text; only the hex digits of a \u
  // escape are now lower case, which JSON reads alike.
  std::string again = kOldBackup;
  // Only the escape's case differs, so one replace turns the input into the expected output.
  again.replace(again.find("\\u00FC"), 6, "\\u00fc");
  EXPECT_EQ(ravctl::BackupText(from, s), again);
}

TEST(BackupFile, DamagedFilesAreRefusedWithAReason) {
  const std::string good = kOldBackup;
  // with() replaces only the first occurrence in the good file, so each case damages one field.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const struct {
    const char* what;
    std::string text;
    const char* why;
  } cases[] = {
      {"not JSON", "{", "parse error"},
      {"nesting without end", std::string(100000, '['), "parse error"},
      {"text after the document", good + "x", "parse error"},
      {"an array", "[1]", "not a ravctl backup"},
      {"another format", "{\"format\":\"x\",\"version\":1}", "not a ravctl backup"},
      {"version 2", with("\"version\": 1", "\"version\": 2"), "unknown backup version"},
      {"NMK one byte short", with("\"00112233", "\"112233"), "\"nmk\" must be 16 bytes in hex"},
      {"NID not hex", with("01020304050607", "0102030405060G"), "\"nid\" must be 7 bytes in hex"},
      {"identity missing", with("\"identity\"", "\"identity_\""), "\"identity\" must be 64 bytes in hex"},
      {"options out of range", with("4194305", "4294967296"), "\"options\" must be a 32-bit number"},
      {"options negative", with("4194305", "-1"), "\"options\" must be a 32-bit number"},
      {"options a fraction", with("4194305", "1.5"), "\"options\" must be a 32-bit number"},
      {"options a string", with("4194305", "\"1\""), "\"options\" must be a 32-bit number"},
  };
  // options is preset to 7, so any field taken from a refused file would show as a change.
  for (const auto& c : cases) {
    station::Settings s;
    s.options = 7;
    std::string from, why;
    EXPECT_FALSE(ravctl::ParseBackup(c.text, &s, &from, &why)) << c.what;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    // Checks that parsing writes nothing into s until the whole file is accepted.
    EXPECT_EQ(s.options, 7u) << c.what << ": nothing taken from a damaged file";
  }
  // Two files that look unusual are still accepted.
  station::Settings s;
  std::string from, why;
  // 4194305.0 is a whole number and is accepted like 4194305.
  EXPECT_TRUE(ravctl::ParseBackup(with("4194305", "4194305.0"), &s, &from, &why)) << "a whole number is one: " << why;
  // With the station line removed, from stays empty and parsing still succeeds.
  EXPECT_TRUE(ravctl::ParseBackup(with("\"station\": \"02:00:00:00:00:01\",", ""), &s, &from, &why)) << why;
  EXPECT_EQ(from, "") << "the station is optional";
}

TEST(JsonText, StationBytesAreLatin1AndMalformedTextIsRefused) {
  EXPECT_EQ(ravctl::Dump(ravctl::Text("K\xFC" "che \"1\"\\\n\x01")), "\"K\\u00fcche \\\"1\\\"\\\\\\n\\u0001\"\n");
  ravctl::Json back;
  std::string why;
  ASSERT_TRUE(ravctl::ParseJson(ravctl::Dump(ravctl::Text("K\xFC")), &back, &why)) << why;
  // Parsed back, the code point becomes UTF-8 C3 BC, not the single original byte.
  EXPECT_EQ(back.get<std::string>(), "K\xC3\xBC") << "UTF-8 inside the document";
  const char* const bad[] = {
      "", "{", "{\"a\"", "{\"a\":}", "[1,]", "{\"a\":1,}", "01", "1.", "-", "\"\\u12\"", "\"\\uD800\"",
      "\"\\x\"", "\"a", "tru", "nul", "[1] x", "{\"a\" 1}", "\"\x01\"",
  };
  for (const char* t : bad) EXPECT_FALSE(ravctl::ParseJson(t, &back, &why)) << t;
  // Whitespace around the document and an exponent are accepted, and a surrogate pair joins into
  // one code point.
  EXPECT_TRUE(ravctl::ParseJson(" {\"u\":\"\\u00e9\\ud83d\\ude00\",\"e\":1e2} ", &back, &why)) << why;
  std::string u;
  ASSERT_TRUE(ravctl::GetString(back, "u", &u));
  // é is two UTF-8 bytes, and the pair D83D DE00 makes a single four-byte sequence.
  EXPECT_EQ(u, "\xC3\xA9\xF0\x9F\x98\x80");
}

}  // namespace
