// ravctl's station texts (as the upgrade wizard derives them) and its JSON
// model: the derivations on the wizard's examples, and backup-file parsing
// on hostile input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json.h"
#include "station_text.h"

namespace {

using ravctl::Json;

std::vector<uint8_t> Identity(const std::string& version, const std::string& name, uint8_t pad = ' ') {
  std::vector<uint8_t> b(64, 0);
  for (size_t i = 0; i < 40; ++i) b[i] = i < version.size() ? static_cast<uint8_t>(version[i]) : pad;
  for (size_t i = 0; i < name.size() && i < 24; ++i) b[40 + i] = static_cast<uint8_t>(name[i]);
  return b;
}

TEST(StationText, ModelAndRegionFromTheVersion) {
  struct Case {
    const char* version;
    const char* model;
    const char* region;
  };
  const Case cases[] = {
      {"V0.2.0.5RD200v2-NA-SIM", "RD200v2", "NA"},
      {"V0.2.0.9RD400v2-EU", "RD400v2", "CE"},
      {"ABCDEFGH-x", "", "CE"},            // hyphen at 8: empty model
      {"V0.2.0-RD200v2-NA", "", "NA"},     // first hyphen before 8
      {"V0.2.0.5RD200v2", "", "CE"},       // no hyphen
      {"xxxxxxxxRD100-zzNAzz", "RD100", "NA"},
      {"xxxxxxxxRD200v2-na", "RD200v2", "CE"},  // "NA" is case-sensitive
      {"", "", ""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ravctl::ModelName(k.version), k.model) << k.version;
    EXPECT_EQ(ravctl::Region(k.version), k.region) << k.version;
  }
}

TEST(StationText, VersionAndNameFromTheIdentityBlock) {
  struct Case {
    std::vector<uint8_t> block;
    std::string version;
    std::string name;
  };
  std::vector<uint8_t> full(64, 'v');
  for (size_t i = 40; i < 64; ++i) full[i] = 'n';
  std::vector<uint8_t> space39 = Identity(std::string(39, 'a') + " ", "");
  const Case cases[] = {
      {Identity("V1.0 beta", "Living room"), "V1.0 beta", "Living room"},  // single spaces stay
      {Identity("V1.0  beta", "x"), "V1.0", "x"},                          // a pair ends the version
      {Identity("V2", "Office"), "V2", "Office"},
      {ravctl::IdentityForDisplay(Identity("V3", "Den", 0)), "V3", "Den"},  // zero values read as spaces
      {full, std::string(40, 'v'), std::string(24, 'n')},
      {space39, std::string(39, 'a'), ""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ravctl::ParseVersion(k.block.data()), k.version);
    EXPECT_EQ(ravctl::ParseName(k.block.data()), k.name);
  }
}

TEST(StationText, LedBitsOfTheOptionWord) {
  EXPECT_EQ(ravctl::LedStateFromWord(0), 1);
  EXPECT_EQ(ravctl::LedStateFromWord(0x400000), 0);
  EXPECT_EQ(ravctl::LedStateFromWord(0x600000), 1);
  EXPECT_EQ(ravctl::LedWordWithState(0xFFFFFFFF, 1), 0xFF9FFFFFu);
  EXPECT_EQ(ravctl::LedWordWithState(0x00200001, 0), 0x00400001u);
  for (uint32_t w : {0u, 0x200000u, 0x400000u, 0x600000u, 0x12345678u})
    for (int state : {0, 1}) EXPECT_EQ(ravctl::LedStateFromWord(ravctl::LedWordWithState(w, state)), state);
}

TEST(StationText, HexAndNumbers) {
  std::vector<uint8_t> b;
  EXPECT_TRUE(ravctl::ParseHex("00:1f-84 0A", &b));
  EXPECT_EQ(ravctl::Hex(b), "001F840A");
  for (const char* bad : {"0", "0g", "123", "0x12"}) EXPECT_FALSE(ravctl::ParseHex(bad, &b)) << bad;
  uint64_t v = 0;
  EXPECT_TRUE(ravctl::ParseUnsigned("0xFFFFFFFF", 0xFFFFFFFF, &v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
  EXPECT_TRUE(ravctl::ParseUnsigned("65535", 65535, &v));
  for (const char* bad : {"65536", "", "0x", "-1", "1e3", "99999999999999999999999"})
    EXPECT_FALSE(ravctl::ParseUnsigned(bad, 65535, &v)) << bad;
  EXPECT_FALSE(ravctl::ParseUnsigned("5", 3, &v)) << "a digit above the bound";
}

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
  for (const auto& c : cases) {
    uint8_t mac[6] = {0};
    EXPECT_EQ(ravctl::ParseStationMac(c.text, mac), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ravctl::MacText(mac), "00:1F:84:0A:BC:DE") << c.text;
    }
  }
}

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
  for (const auto& c : cases)
    EXPECT_EQ(ravctl::TransferFailureText(kSta, "firmware image", "/tmp/fw.bin", c.started, c.sent, c.total, c.code,
                                          c.text),
              c.want);
}

TEST(Json, DumpParsesBackToTheSameDocument) {
  Json doc = Json::Object();
  doc.Set("text", ravctl::J("a \"b\"\\\n\t\x01"))
      .Set("n", ravctl::J(4294967295.0))
      .Set("neg", ravctl::J(-1.5))
      .Set("flags", Json::Array().Push(ravctl::J(true)).Push(ravctl::J(false)).Push(Json()))
      .Set("empty", Json::Object());
  Json back;
  std::string err;
  ASSERT_TRUE(Json::Parse(doc.Dump(), &back, &err)) << err << "\n" << doc.Dump();
  EXPECT_EQ(back.Dump(), doc.Dump());
  std::string s;
  ASSERT_TRUE(back.GetString("text", &s));
  EXPECT_EQ(s, "a \"b\"\\\n\t\x01");
  uint64_t n = 0;
  EXPECT_TRUE(back.GetUnsigned("n", 0xFFFFFFFF, &n));
  EXPECT_EQ(n, 0xFFFFFFFFu);
  EXPECT_FALSE(back.GetUnsigned("neg", 100, &n));
  EXPECT_FALSE(back.GetUnsigned("text", 100, &n));
}

TEST(Json, MalformedTextIsRefusedWithoutCrashing) {
  const std::string deep(100000, '[');
  const char* const bad[] = {
      "", "{", "{\"a\"", "{\"a\":}", "[1,]", "{\"a\":1,}", "01", "1.", "-", "\"\\u12\"", "\"\\uD800\"",
      "\"\\x\"", "\"a", "tru", "nul", "[1] x", "{\"a\" 1}", "\"\x01\"",
  };
  Json out;
  std::string err;
  for (const char* t : bad) EXPECT_FALSE(Json::Parse(t, &out, &err)) << t;
  EXPECT_FALSE(Json::Parse(deep, &out, &err)) << "nesting is bounded";
  EXPECT_TRUE(Json::Parse(" {\"u\":\"\\u00e9\\ud83d\\ude00\",\"e\":1e2} ", &out, &err)) << err;
  std::string u;
  ASSERT_TRUE(out.GetString("u", &u));
  EXPECT_EQ(u, "\xC3\xA9\xF0\x9F\x98\x80");
}

}  // namespace
