// SPDX-License-Identifier: BSD-3-Clause
// The client layer over the in-memory fake: sessions, adapters, and a
// station's reads, writes, restart and return, with the failure kinds and
// texts every front end shows.
#include <gtest/gtest.h>

#include "client/api.h"
#include "client/capture.h"
#include "client/mac.h"
#include "client/session.h"
#include "client/station.h"
#include "station/role.h"
#include "support/fake_ravlink.h"

namespace {

using client::Failure;

constexpr char kAdapterA[] = "02:00:00:00:00:0A";
constexpr char kAdapterB[] = "02:00:00:00:00:0B";
// Written in upper case with colons, the form MacAddress::text gives, so the expected messages can
// contain it unchanged.
constexpr char kSta[] = "00:1F:84:0A:BC:DE";

// Every test runs against the in-memory fake. Its network is reset before each test and installed
// as the client's library.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // net() returns one shared Network, so without this reset the adapters, stations and counters
    // of an earlier test would leak into the next.
    net().reset();
    client::setApi(fake::api());
  }
  static fake::Network& net() { return fake::Network::get(); }
  // One adapter, one station on it with the identity block and a 32-bit word.
  fake::Station& oneStation() {
    net().adapters = {{"rvh0", kAdapterA}};
    fake::Station& s = net().add(kAdapterA, kSta);
    // Each answer has the shape kShapes expects: 64 values of 1 byte, and one value of 4 bytes.
    // Reads of these parameters are therefore whole.
    s.params[station::kParamIdentity] = {1, std::vector<uint32_t>(64, 0)};
    s.params[station::kParamOptions] = {4, {0x12345678}};
    return s;
  }
  // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function that returns
  // void.
  client::Station opened(bool encrypted = false) {
    client::Station st({kSta, kAdapterA, encrypted});
    EXPECT_TRUE(st.open("pw").ok());
    return st;
  }
};

// Accepted forms: colon-separated, hyphen-separated, or twelve bare hex digits, in either case.
// Refused: mixed separators, five octets, a non-hex digit, dots, empty text and thirteen digits.
// Every accepted form prints the same text.
TEST(MacAddressTest, ParsesTheThreeFormsAndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"00:1F:84:0a:bc:de", true}, {"00-1f-84-0A-BC-DE", true}, {"001f840abcde", true},
      {"00:1f-84:0a:bc:de", false}, {"00:1f:84:0a:bc", false},   {"001f840abcdg", false},
      {"00.1f.84.0a.bc.de", false}, {"", false},                  {"001f840abcde0", false},
  };
  for (const Case& c : cases) {
    client::MacAddress mac;
    // ASSERT stops the loop at the first mismatch, since mac is only meaningful when parse
    // returned the expected result.
    ASSERT_EQ(client::MacAddress::parse(c.text, &mac), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(mac.text(), "00:1F:84:0A:BC:DE") << c.text;
    }
  }
}

// Only the CapEff line counts. Bit 13 (0x2000) is CAP_NET_RAW. Inherited-only, bit 12 alone, an
// empty value, a non-hex value, a value longer than 16 digits, or no CapEff line all refuse.
TEST(CaptureTest, OnlyCapNetRawInTheEffectiveSetAllows) {
  struct Case {
    const char* status;
    bool allowed;
  } cases[] = {
      {"Name:\tx\nCapInh:\t0000000000002000\nCapEff:\t0000000000000000\n", false},
      {"CapEff:\t0000000000002000\n", true},
      {"CapEff:\t000001ffffffffff\n", true},
      {"CapEff:\t0000000000001000\n", false},
      {"CapEff:\t\n", false},
      {"CapEff:\t00000000000020zz\n", false},
      {"CapEff:\t00000000000000000002000\n", false},
      {"Name:\tx\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(client::statusAllowsCapture(c.status), c.allowed) << c.status;
}

TEST_F(ClientTest, NestedSessionsBringTheLibraryUpOnceAndPutTheMmvBack) {
  // Starts at mmv 2, so the test can see each nested scope set 1 and then put 2 back.
  net().mmv = 2;
  {
    client::Session outer;
    {
      client::Session inner(1);
      EXPECT_EQ(net().mmv, 1u);
      EXPECT_EQ(client::Session::depth(), 2);
    }
    // The inner session must leave the library open; only the outermost session closes it.
    EXPECT_EQ(net().closeCalls, 0) << "the inner session closed the stack under the outer one";
    EXPECT_EQ(net().mmv, 2u);
    {
      client::MmvScope scope(1);
      EXPECT_EQ(net().mmv, 1u);
    }
    EXPECT_EQ(net().mmv, 2u);
  }
  // After both sessions end, the library was brought up once and closed once, and the depth is
  // back to 0.
  EXPECT_EQ(net().iniCalls, 1);
  EXPECT_EQ(net().closeCalls, 1);
  EXPECT_EQ(client::Session::depth(), 0);
}

// Choices can be a name, or a MAC in any parseable form. An index is only accepted when byIndex is
// set, and it counts from 1. "2" without byIndex is taken as a name and fails, and index 3 is past
// the two adapters.
TEST_F(ClientTest, AdaptersAreChosenByMacNameOrIndex) {
  net().adapters = {{"rvh0", kAdapterA}, {"rvh1", kAdapterB}};
  struct Case {
    std::string choice;
    bool byIndex;
    std::vector<std::string> macs;
    Failure failure;
  } cases[] = {
      {"", false, {kAdapterA, kAdapterB}, Failure::kNone},
      {"rvh1", false, {kAdapterB}, Failure::kNone},
      {"02-00-00-00-00-0b", false, {kAdapterB}, Failure::kNone},
      {"02:00:00:00:00:0a", false, {kAdapterA}, Failure::kNone},
      {"2", true, {kAdapterB}, Failure::kNone},
      {"2", false, {}, Failure::kUsage},
      {"3", true, {}, Failure::kUsage},
      {"rvh9", false, {}, Failure::kUsage},
  };
  // The adapter MACs are only compared when the selection succeeded; failed cases check only the
  // failure kind.
  for (const auto& c : cases) {
    std::vector<client::Adapter> got;
    const client::Result r = client::selectAdapters(c.choice, &got, c.byIndex);
    EXPECT_EQ(r.failure, c.failure) << c.choice;
    std::vector<std::string> macs;
    for (const auto& a : got) macs.push_back(a.mac);
    if (r.ok()) {
      EXPECT_EQ(macs, c.macs) << c.choice;
    }
  }
  std::vector<client::Adapter> got;
  // An unknown choice lists every adapter as name (MAC), in list order.
  EXPECT_EQ(client::selectAdapters("rvh9", &got).text,
            "no adapter rvh9; the adapters are: rvh0 (02:00:00:00:00:0A), rvh1 (02:00:00:00:00:0B)");
  // With no adapters at all, an empty choice fails as kNoAdapter rather than as a usage error.
  net().adapters.clear();
  const client::Result none = client::selectAdapters("", &got);
  EXPECT_EQ(none.failure, Failure::kNoAdapter);
  EXPECT_EQ(none.text, "no Ethernet adapter found");
}

TEST_F(ClientTest, TheStationsAdapterIsTheOneItAnswersOn) {
  net().adapters = {{"rvh0", kAdapterA}, {"rvh1", kAdapterB}};
  // The station exists only behind adapter B, so B can only be found by a discovery.
  net().add(kAdapterB, kSta);
  std::vector<client::Adapter> all;
  ASSERT_TRUE(client::selectAdapters("", &all).ok());
  client::MacAddress sta;
  ASSERT_TRUE(client::MacAddress::parse(kSta, &sta));
  std::string adapter;
  ASSERT_TRUE(client::adapterOfStation(all, sta, 10, &adapter).ok());
  EXPECT_EQ(adapter, kAdapterB);

  client::MacAddress other;
  ASSERT_TRUE(client::MacAddress::parse("00:1F:84:00:00:01", &other));
  const client::Result r = client::adapterOfStation(all, other, 10, &adapter);
  EXPECT_EQ(r.failure, Failure::kNoAnswer);
  EXPECT_EQ(r.text, "no such station 00:1F:84:00:00:01 (it does not answer a discovery)");

  // The only adapter is taken without asking the wire.
  const int before = net().discoveries;
  // With one adapter there is nothing to choose, so it is returned even for a station that does
  // not exist, and the discovery counter stays the same.
  ASSERT_TRUE(client::adapterOfStation({all[0]}, other, 10, &adapter).ok());
  EXPECT_EQ(adapter, kAdapterA);
  EXPECT_EQ(net().discoveries, before);
}

TEST_F(ClientTest, OpenPassesThePasswordAndReportsAFailedOpen) {
  oneStation();
  client::Station st({kSta, kAdapterA, false});
  ASSERT_TRUE(st.open("secret").ok());
  // The fake records each open as adapter, station and password, joined by single spaces.
  EXPECT_EQ(net().openedWith.back(), std::string(kAdapterA) + " " + kSta + " secret");
  net().openFails = true;
  const client::Result r = st.open("secret");
  EXPECT_EQ(r.failure, Failure::kOpenFailed);
  // The failure text names the adapter, not the station.
  EXPECT_EQ(r.text, "cannot open adapter 02:00:00:00:00:0A");
}

TEST_F(ClientTest, AFailedReadSaysWhyWithItsKind) {
  // The same error confirmation is set for every case; only the error status prints its fields.
  // 0xBEEF prints as four upper-case hex digits.
  tS_APL2C_ERROR_CNF e{};
  e.Octet0 = 9;  // a reason nobody documented: the fields as they came
  e.Octet1 = 7;
  e.Word2 = 0xBEEF;
  struct Case {
    unsigned status;
    Failure failure;
    std::string text;
  } cases[] = {
      {RAVLINK_STATUS_NO_CNF, Failure::kNoAnswer, "reading parameter 122: no answer from 00:1F:84:0A:BC:DE (status 0)"},
      {RAVLINK_STATUS_ERROR_CNF, Failure::kErrorConfirmation,
       "reading parameter 122: status 2, error confirmation from 00:1F:84:0A:BC:DE: code 9, 7, word 0xBEEF"},
      {RAVLINK_STATUS_REJECTED, Failure::kRejected,
       "reading parameter 122: status 3, unexpected confirmation from 00:1F:84:0A:BC:DE (wrong type, length or "
       "value)"},
  };
  for (const Case& c : cases) {
    fake::Station& s = oneStation();
    s.errorCnf = e;
    // Queues the status the station's next read returns. Statuses 0, 2 and 3 appear in the texts
    // as NO_CNF, ERROR_CNF and REJECTED.
    s.readStatuses = {c.status};
    const client::Station st = opened();
    client::Param p;
    const client::Result r = st.read(station::kParamOptions, &p);
    EXPECT_EQ(r.failure, c.failure) << c.status;
    EXPECT_EQ(r.text, c.text);
    // Reset between cases, because oneStation adds the station again on each pass.
    net().reset();
  }
}

// An encrypted read that gets no answer triggers a discovery. Because the station answers it, the
// password hint is appended.
TEST_F(ClientTest, AnEncryptedSilenceFromAStationThatAnswersDiscoveryBlamesThePassword) {
  oneStation().readStatuses = {RAVLINK_STATUS_NO_CNF};
  const client::Station st = opened(true);
  client::Param p;
  EXPECT_EQ(st.read(station::kParamOptions, &p).text,
            "reading parameter 122: no answer from 00:1F:84:0A:BC:DE (status 0); 00:1F:84:0A:BC:DE answers "
            "discovery, so the device password is probably wrong (--password)");
}

// A NID of 7 bytes is whole. 6 bytes fails, as does an option word of width 2. The text states
// both what came and what the shape wants.
TEST_F(ClientTest, OnlyAWholeAnswerIsAParameter) {
  struct Case {
    uint16_t id;
    fake::Value answer;
    bool whole;
    std::string text;
  } cases[] = {
      {station::kParamNid, {1, std::vector<uint32_t>(7, 1)}, true, ""},
      {station::kParamNid, {1, std::vector<uint32_t>(6, 1)}, false,
       "parameter 73 (NID): 6 value(s) of 1 byte(s) from 00:1F:84:0A:BC:DE, expected 7 of 1 byte"},
      {station::kParamOptions, {2, {5}}, false,
       "parameter 122 (option word): 1 value(s) of 2 byte(s) from 00:1F:84:0A:BC:DE, expected one of 4 bytes"},
  };
  for (const Case& c : cases) {
    oneStation().params[c.id] = c.answer;
    const client::Station st = opened();
    client::Param p;
    // Dereferencing is valid because both ids are in kShapes.
    const client::Result r = st.readWhole(*station::shapeOf(c.id), &p);
    EXPECT_EQ(r.ok(), c.whole) << c.text;
    if (!c.whole) {
      EXPECT_EQ(r.failure, Failure::kWrongShape);
      EXPECT_EQ(r.text, c.text);
    } else {
      EXPECT_EQ(p.values, c.answer.values);
    }
    net().reset();
  }
}

TEST_F(ClientTest, ReadWordWantsOneValueOfItsWidth) {
  fake::Station& s = oneStation();
  const client::Station st = opened();
  uint32_t word = 0;
  ASSERT_TRUE(st.readWord(station::kParamOptions, &word, 4).ok());
  EXPECT_EQ(word, 0x12345678u);
  // Two values of the right width are still not one word.
  s.params[station::kParamOptions] = {4, {1, 2}};
  const client::Result r = st.readWord(station::kParamOptions, &word, 4);
  EXPECT_EQ(r.failure, Failure::kWrongShape);
  EXPECT_EQ(r.text, "parameter 122 (option word): 2 value(s) of 4 byte(s) from 00:1F:84:0A:BC:DE, expected one of 4 bytes");
}

TEST_F(ClientTest, WritesGoOutInTheirWidthAndARefusalIsNamed) {
  fake::Station& s = oneStation();
  const client::Station st = opened();
  for (unsigned width : {1u, 2u, 4u}) {
    // Parameter 900 is not in kShapes, so writes to it are limited only by what the fake accepts.
    // The fake records the width of each write.
    ASSERT_TRUE(st.write(900, width, {0x01, 0xFF}).ok()) << width;
    EXPECT_EQ(s.writes.back().second.size, width);
    EXPECT_EQ(s.writes.back().second.values, (std::vector<uint32_t>{0x01, 0xFF}));
  }
  // From here on every write is refused with result code 1.
  s.writeResultCode = 1;
  // Values of the shape the station holds: the result code is all it says.
  client::Result r = st.write(900, 4, {5, 6});
  EXPECT_EQ(r.failure, Failure::kRefused);
  EXPECT_EQ(r.text, "writing parameter 900: 00:1F:84:0A:BC:DE refused it (result code 1)");
  // Of another shape: what it holds says why.
  r = st.write(900, 1, {1});
  EXPECT_EQ(r.failure, Failure::kRefused);
  EXPECT_EQ(r.text, "writing parameter 900: width 1 does not fit parameter 900, which holds 2 32-bit values "
                    "(00:1F:84:0A:BC:DE refused it, result code 1)");
}

TEST_F(ClientTest, WriteAndReadBackCatchesAStationThatForgets) {
  fake::Station& s = oneStation();
  const client::Station st = opened();
  const station::ParamShape& shape = *station::shapeOf(station::kParamOptions);
  EXPECT_TRUE(st.writeAndReadBack(shape, {0xCAFE}).ok());
  EXPECT_EQ(s.params[station::kParamOptions].values, std::vector<uint32_t>{0xCAFE});
  // The station still confirms writes but keeps the old value, and the read-back that follows
  // catches it as kNotStored.
  s.keepsWrites = false;
  const client::Result r = st.writeAndReadBack(shape, {0xBEEF});
  EXPECT_EQ(r.failure, Failure::kNotStored);
}

TEST_F(ClientTest, AfterARestartTheStationIsWaitedForAndItsVersionRead) {
  fake::Station& s = oneStation();
  const std::string version = "RD200v2-1.2.3";
  // The version text fills the front of the 64 zero bytes; the expected result shows the trailing
  // zeros are cut.
  for (size_t i = 0; i < version.size(); ++i) s.params[station::kParamIdentity].values[i] = uint8_t(version[i]);
  // The first three reads after the restart go unanswered, and waitUntilBack must read through
  // them within its 60000 ms.
  s.silentReadsAfterRestart = 3;
  const client::Station st = opened();
  ASSERT_TRUE(st.restart().ok());
  std::string got;
  ASSERT_TRUE(st.waitUntilBack(60000, &got).ok());
  EXPECT_EQ(got, version);
  EXPECT_EQ(s.silentReadsAfterRestart, 0u);

  // A station that never answers, with a 0 ms limit, gives kNotBack.
  s.silentReadsAfterRestart = 1000000;
  const client::Result r = st.waitUntilBack(0, &got);
  EXPECT_EQ(r.failure, Failure::kNotBack);
  EXPECT_EQ(r.text, "00:1F:84:0A:BC:DE did not come back after restart (no answer within 0 ms)");
}

TEST_F(ClientTest, ARefusedRestartIsNotWaitedFor) {
  fake::Station& s = oneStation();
  s.restartResultCode = 2;
  const client::Station st = opened();
  const client::Result r = st.restart();
  EXPECT_EQ(r.failure, Failure::kRefused);
  EXPECT_EQ(r.text, "restart: 00:1F:84:0A:BC:DE refused it (result code 2)");
  // A refused restart is reported, and the fake counts no restart.
  EXPECT_EQ(s.restarts, 0);
}

TEST_F(ClientTest, NetworksAndBridgeComeBackAsValues) {
  fake::Station& s = oneStation();
  s.nwInfoStatus = RAVLINK_STATUS_DECODED;
  // The second network's NID has only its first and last bytes set, so the test also catches
  // reversed byte order.
  s.networks = {{{1, 2, 3, 4, 5, 6, 7}, 9, 3, station::kRoleCco, "00:1F:84:00:00:01"},
                {{0xF0, 0, 0, 0, 0, 0, 0x0F}, 2, 12, 0, "00:1F:84:00:00:02"}};
  s.bridgeStatus = RAVLINK_STATUS_DECODED;
  s.bridging = true;
  s.btei = 5;
  s.bridged = {"02:00:00:00:00:01", "02:00:00:00:00:02"};
  const client::Station st = opened();

  std::vector<client::Network> nws;
  ASSERT_TRUE(st.readNetworks(&nws).ok());
  ASSERT_EQ(nws.size(), 2u);
  EXPECT_EQ(nws[0].nid, (std::array<uint8_t, 7>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(nws[0].snid, 9u);
  EXPECT_EQ(nws[0].tei, 3u);
  EXPECT_EQ(nws[0].role, unsigned(station::kRoleCco));
  EXPECT_EQ(nws[0].cco.text(), "00:1F:84:00:00:01");
  EXPECT_EQ(nws[1].nid, (std::array<uint8_t, 7>{0xF0, 0, 0, 0, 0, 0, 0x0F}));
  EXPECT_EQ(nws[1].cco.text(), "00:1F:84:00:00:02");

  client::Bridge b;
  ASSERT_TRUE(st.readBridge(&b).ok());
  EXPECT_TRUE(b.bridging);
  EXPECT_EQ(b.btei, 5u);
  ASSERT_EQ(b.addresses.size(), 2u);
  EXPECT_EQ(b.addresses[1].text(), "02:00:00:00:00:02");

  // A second read replaces what the first left, it does not add to it.
  s.networks.pop_back();
  s.bridged.clear();
  s.bridging = false;
  ASSERT_TRUE(st.readNetworks(&nws).ok());
  EXPECT_EQ(nws.size(), 1u);
  ASSERT_TRUE(st.readBridge(&b).ok());
  EXPECT_FALSE(b.bridging);
  EXPECT_EQ(b.btei, 0u);
  EXPECT_TRUE(b.addresses.empty());
}

// Both reads get the same status. The error confirmation is never filled in here, so its fields
// print as zeros.
TEST_F(ClientTest, NetworkAndBridgeFailuresAreNamed) {
  struct Case {
    unsigned status;
    Failure failure;
    std::string networks, bridge;
  } cases[] = {
      {RAVLINK_STATUS_NO_CNF, Failure::kNoAnswer, "network information: no answer from 00:1F:84:0A:BC:DE (status 0)",
       "bridge information: no answer from 00:1F:84:0A:BC:DE (status 0)"},
      {RAVLINK_STATUS_ERROR_CNF, Failure::kErrorConfirmation,
       "network information: status 2, error confirmation from 00:1F:84:0A:BC:DE: code 0, 0, word 0x0000",
       "bridge information: status 2, error confirmation from 00:1F:84:0A:BC:DE: code 0, 0, word 0x0000"},
      {RAVLINK_STATUS_REJECTED, Failure::kRejected,
       "network information: status 3, unexpected confirmation from 00:1F:84:0A:BC:DE (wrong type, length or value)",
       "bridge information: status 3, unexpected confirmation from 00:1F:84:0A:BC:DE (wrong type, length or value)"},
  };
  for (const Case& c : cases) {
    fake::Station& s = oneStation();
    s.nwInfoStatus = c.status;
    s.bridgeStatus = c.status;
    const client::Station st = opened();
    std::vector<client::Network> nws;
    client::Bridge b;
    const client::Result n = st.readNetworks(&nws);
    const client::Result r = st.readBridge(&b);
    EXPECT_EQ(n.failure, c.failure) << c.status;
    EXPECT_EQ(n.text, c.networks);
    EXPECT_EQ(r.failure, c.failure) << c.status;
    EXPECT_EQ(r.text, c.bridge);
    net().reset();
  }
}

// readStatus returns the raw status for every status, including silence.
TEST_F(ClientTest, ReadStatusOnlyAsksTheStation) {
  for (const unsigned status : {RAVLINK_STATUS_NO_CNF, RAVLINK_STATUS_DECODED, RAVLINK_STATUS_ERROR_CNF,
                                RAVLINK_STATUS_REJECTED}) {
    oneStation().readStatuses = {status};
    // Encrypted: a silence must not send a discovery after the password.
    const client::Station st = opened(true);
    const int discoveries = net().discoveries;
    EXPECT_EQ(st.readStatus(station::kParamOptions), status);
    EXPECT_EQ(net().discoveries, discoveries) << status;
    net().reset();
  }
}

TEST_F(ClientTest, DiscoveredStationsSayWhetherTheyAreLocalAndSilenceIsAskedAgain) {
  net().adapters = {{"rvh0", kAdapterA}, {"rvh1", kAdapterB}};
  // Stations of kind 0 and 1 are reported as local; kind 2 is not.
  net().add(kAdapterA, "00:1F:84:00:00:01").kind = 0;
  net().add(kAdapterA, "00:1F:84:00:00:02").kind = 1;
  net().add(kAdapterA, "00:1F:84:00:00:03").kind = 2;
  const std::vector<client::Discovered> found = client::discoverNodes(kAdapterA, 10, 4);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].mac.text(), "00:1F:84:00:00:01");
  EXPECT_TRUE(found[0].local);
  EXPECT_TRUE(found[1].local);
  EXPECT_FALSE(found[2].local);
  // Adapter A answered the first round, so it is asked once.
  EXPECT_EQ(net().discoveries, 1);

  // Adapter B has no station, so it is asked all 4 times the last argument allows.
  EXPECT_TRUE(client::discoverNodes(kAdapterB, 10, 4).empty());
  EXPECT_EQ(net().discoveries, 1 + 4);
}

}  // namespace
