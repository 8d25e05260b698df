// SPDX-License-Identifier: BSD-3-Clause
// Building a CSPEC, the bytes of its request, and decoding those bytes back.
#include <functional>
#include <ostream>
#include <string>

#include "n3/cspec_util.h"

namespace {

// Address bytes for the MAC rule cases; Mac() splices the same six bytes into expected encodings,
// so the rule body must copy them in order.
const unsigned char kMac[6] = {0x00, 0x1F, 0x84, 0x01, 0x02, 0x03};
const unsigned char kIp4[4] = {192, 168, 1, 20};
const unsigned char kIp6[16] = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};

// One parameterized build: the rule-set version passed to Init_APCM_CONN_ADD_REQ, the builder
// calls applied to the fresh CSPEC, and the exact APCM_CONN_ADD.REQ payload Exec_APCM_CONN_ADD
// must then send.
struct BuildCase {
  std::string name;
  unsigned char version;
  std::function<void(tS_CSPEC*)> build;
  Bytes request;  // the whole APCM_CONN_ADD.REQ payload
};

// Lets googletest name a failing parameter by its name rather than print the std::function and
// byte vector.
void PrintTo(const BuildCase& k, std::ostream* os) { *os << k.name; }

// Copies the fixed arrays into Bytes so Cat can join them with the literal header bytes of each
// rule.
Bytes Mac() { return Bytes(kMac, kMac + 6); }
Bytes Ip4() { return Bytes(kIp4, kIp4 + 4); }
Bytes Ip6() { return Bytes(kIp6, kIp6 + 16); }

// Every expected payload is CSPEC_LEN (two bytes, least significant first), forward CINFO flag and
// four-byte body if set, reverse CINFO flag and body, the forward then reverse QMPs as F_R, LEN,
// FID, body, and finally the rule set as version and count. An empty CSPEC is 4 bytes: 2 for the
// length and one flag per direction. For ForwardCinfoOnly: 2 + 1 + 4 + 1 = 8, then 00 00 for an
// empty version-0 rule set.
std::vector<BuildCase> BuildCases() {
  return {
      {"ForwardCinfoOnly", 0, [](tS_CSPEC* c) { SetForwardConnectionInfo(1, 2, 3, 4, c); },
       {0x08, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, /*rules*/ 0x00, 0x00}},
      // Setting a block again replaces it; the length counts it once.
      {"CinfoSetTwiceCountsOnce", 0,
       [](tS_CSPEC* c) {
         // The second call overwrites every field of the first, so only 2, 5, 0, 1 travel and
         // CSPEC_LEN stays 8, not 12.
         SetForwardConnectionInfo(1, 1, 1, 1, c);
         SetForwardConnectionInfo(2, 5, 0, 1, c);
       },
       {0x08, 0x00, 0x01, 0x02, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {"QmpNumberLeastSignificantFirst", 0, [](tS_CSPEC* c) { Add_QMP_Number(QMP_DELAY_BOUND, 1000, 0, c); },
       {0x0B, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x00}},
      {"QmpSizesFollowTheTable", 0,
       [](tS_CSPEC* c) {
         // 0x12345678 cut to two bytes goes out as 78 56; 0x1FF cut to one byte goes out as FF.
         // LEN is 4 + (3 + 2) + (3 + 1) = 13.
         Add_QMP_Number(QMP_AVERAGE_MSDU_SIZE, 0x12345678, 0, c);  // 2 bytes
         Add_QMP_Number(QMP_EXCEPTION_POLICY, 0x1FF, 0, c);        // 1 byte
       },
       {0x0D, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x78, 0x56, 0x00, 0x01, 0x0A, 0xFF, 0x00, 0x00}},
      // Forward QMPs go first whatever the order they were added in.
      {"ForwardListBeforeReverseList", 0,
       [](tS_CSPEC* c) {
         // Added first but reverse, so it is encoded after the forward QMP: LEN 4 + 5 + 5 = 14.
         Add_QMP_Number(QMP_RX_WINDOW_SIZE, 0x0102, 1, c);
         Add_QMP_Number(QMP_MINIMUM_DATA_RATE, 0x0304, 0, c);
       },
       {0x0E, 0x00, 0x00, 0x00, 0x00, 0x02, 0x05, 0x04, 0x03, 0x01, 0x02, 0x13, 0x02, 0x01, 0x00, 0x00}},
      {"QmpStream", 0,
       [](tS_CSPEC* c) {
         const unsigned char b[3] = {0xA1, 0xA2, 0xA3};
         // A stream QMP copies its bytes as given, with no reordering: LEN 4 + 3 + 3 = 10.
         Add_QMP_Stream(QMP_JITTER_BOUND, 3, b, 0, c);
       },
       {0x0A, 0x00, 0x00, 0x00, 0x00, 0x03, 0x01, 0xA1, 0xA2, 0xA3, 0x00, 0x00}},
      // Two vendor-specific parameters share one vendor QMP (FID 0x0F).
      {"VendorParametersMergeIntoOneQmp", 0,
       [](tS_CSPEC* c) {
         // The vendor QMP body is the three bytes 00 1F 84, then each sub-parameter as a length
         // byte, 00, and its value: 01 00 12, then 02 00 AA BB. LEN is 4 + 3 + 10 = 17.
         Add_QMP_Number(QMP_VENDOR_SPECIFIC, 0x12, 1, c);
         const unsigned char b[2] = {0xAA, 0xBB};
         Add_QMP_Stream(QMP_VENDOR_SPECIFIC, 2, b, 1, c);
       },
       {0x11, 0x00, 0x00, 0x00, 0x01, 0x0A, 0x0F, 0x00, 0x1F, 0x84, 0x01, 0x00, 0x12, 0x02, 0x00, 0xAA, 0xBB, 0x00,
        0x00}},
      {"VendorQmpPerDirection", 0,
       [](tS_CSPEC* c) {
         // Vendor parameters of different directions are not merged: each direction gets its own
         // vendor QMP, 4 + 9 + 9 = 22.
         Add_QMP_Number(QMP_VENDOR_SPECIFIC, 0x01, 0, c);
         Add_QMP_Number(QMP_VENDOR_SPECIFIC, 0x02, 1, c);
       },
       {0x16, 0x00, 0x00, 0x00, 0x00, 0x06, 0x0F, 0x00, 0x1F, 0x84, 0x01, 0x00, 0x01, 0x01, 0x06, 0x0F, 0x00, 0x1F,
        0x84, 0x01, 0x00, 0x02, 0x00, 0x00}},
      // Rule values go most significant byte first; version 1 carries F/R.
      {"RulesOfVersion1", 1,
       [](tS_CSPEC* c) {
         // Rules are F/R, type, length, body; 80 goes out as 00 50 and the flow label 0x0ABCDE as
         // 0A BC DE.
         Add_ClassifierRule_Number(CR_TCP_SP, 80, 1, c);
         Add_ClassifierRule_Number(CR_IPV6_FLOW_LABEL, 0x0ABCDE, 0, c);
         Add_ClassifierRule_MACaddr(CR_ETH_DA, kMac, 1, c);
         Add_ClassifierRule_IPv4(CR_IPV4_SA, kIp4, 0, c);
         Add_ClassifierRule_IPv6(CR_IPV6_DA, kIp6, 1, c);
       },
       Cat({{0x04, 0x00, 0x00, 0x00, 0x01, 0x05},
            {0x01, 0x0C, 0x02, 0x00, 0x50},
            {0x00, 0x09, 0x03, 0x0A, 0xBC, 0xDE},
            {0x01, 0x00, 0x06},
            Mac(),
            {0x00, 0x06, 0x04},
            Ip4(),
            {0x01, 0x0B, 0x10},
            Ip6()})},
      // Version 0: no F/R bytes, whatever the caller passed.
      {"RulesOfVersion0HaveNoFR", 0,
       [](tS_CSPEC* c) {
         // The F/R value 1 given here is dropped in version 0, so this rule is only type 0C,
         // length 02 and 00 50.
         Add_ClassifierRule_Number(CR_TCP_SP, 80, 1, c);
         Add_ClassifierRule_IPv4(CR_IPV4_DA, kIp4, 1, c);
       },
       Cat({{0x04, 0x00, 0x00, 0x00, 0x00, 0x02}, {0x0C, 0x02, 0x00, 0x50}, {0x07, 0x04}, Ip4()})},
      {"EverythingTogether", 1,
       [](tS_CSPEC* c) {
         // Both CINFO blocks add 4 each: CSPEC_LEN is 4 + 8 + 7 + 9 + 5 = 33 (0x21), and the rule
         // set follows with version 1, one rule.
         SetForwardConnectionInfo(2, 6, 1, 0, c);
         SetReverseConnectionInfo(1, 3, 0, 1, c);
         Add_QMP_Number(QMP_INACTIVITY_INTERVAL, 0x01020304, 0, c);
         Add_QMP_Number(QMP_VENDOR_SPECIFIC, 0x7F, 0, c);
         Add_QMP_Number(QMP_MAXIMUM_DATA_RATE, 0x0910, 1, c);
         Add_ClassifierRule_Number(CR_VLAN_ID, 0x0123, 1, c);
       },
       Cat({{0x21, 0x00, 0x01, 0x02, 0x06, 0x01, 0x00, 0x01, 0x01, 0x03, 0x00, 0x01},
            {0x00, 0x04, 0x0B, 0x04, 0x03, 0x02, 0x01},
            {0x00, 0x06, 0x0F, 0x00, 0x1F, 0x84, 0x01, 0x00, 0x7F},
            {0x01, 0x02, 0x06, 0x10, 0x09},
            {0x01, 0x01, 0x01, 0x03, 0x02, 0x01, 0x23}})},
  };
}

// Every test here runs once per BuildCase, on a CSPEC freshly initialized with the case's version
// and built by its lambda.
class CspecBuildTest : public ExecutorTest, public ::testing::WithParamInterface<BuildCase> {
 protected:
  void SetUp() override {
    ExecutorTest::SetUp();
    // Garbage fill, so any field Init_APCM_CONN_ADD_REQ fails to set shows up in the encoding or
    // in Dump instead of passing as a lucky zero.
    std::memset(&cspec_, 0xA5, sizeof cspec_);
    ASSERT_EQ(Init_APCM_CONN_ADD_REQ(&cspec_, GetParam().version), 1);
    GetParam().build(&cspec_);
  }
  void TearDown() override {
    // Releases the QMP and rule lists the builders allocated; the leak checker would report them
    // otherwise.
    Free_APCM_CONN_ADD_REQ(&cspec_);
    ExecutorTest::TearDown();
  }
  tS_CSPEC cspec_;
};

TEST_P(CspecBuildTest, RequestBytes) {
  // Each ConnAddRequest resets the fake station and runs the executor again, so both calls return
  // the same bytes; comparing as hex shows the differing byte in a failure.
  EXPECT_EQ(Hex(ConnAddRequest(cspec_).data(), ConnAddRequest(cspec_).size()),
            Hex(GetParam().request.data(), GetParam().request.size()));
}

// CSPEC_LEN counts exactly the CSPEC's bytes on the wire (not the rules).
TEST_P(CspecBuildTest, LengthFieldCountsTheCspecBytes) {
  // Keeps the version but empties the rule set, so the encoding is the CSPEC plus the two bytes of
  // version and count, e.g. 8 + 2 = 10 for ForwardCinfoOnly.
  tS_CSPEC without = cspec_;
  without.ClassifierRules = tS_ClassifierRuleSet{cspec_.ClassifierRules.Version, 0, nullptr, nullptr};
  EXPECT_EQ(cspec_.CSPEC_LEN + 2u, conn_mngr::EncodedSize(without));  // + the empty rule set
}

TEST_P(CspecBuildTest, DecodingTheRequestGivesTheSameCspec) {
  // The request payload is one CSPEC followed by its rule set, exactly what Decode reads.
  const Bytes wire = ConnAddRequest(cspec_);
  tS_CSPEC back;
  size_t used = 0;
  ASSERT_TRUE(Decode(wire, &back, &used));
  // The decoder must consume every byte, no more and no less, or a following record would be
  // misread.
  EXPECT_EQ(used, wire.size());
  EXPECT_EQ(Dump(back), Dump(cspec_));
  Free_APCM_CONN_ADD_REQ(&back);
}

// Every prefix of a CSPEC is rejected, and nothing stays allocated (the
// leak checker of the sanitizer build judges the last part).
TEST_P(CspecBuildTest, EveryShorterPrefixIsRejected) {
  // n runs from 0 to size - 1, so every proper prefix, including the empty one, must fail.
  const Bytes wire = ConnAddRequest(cspec_);
  for (size_t n = 0; n < wire.size(); ++n) {
    tS_CSPEC back;
    EXPECT_FALSE(Decode(Bytes(wire.begin(), wire.begin() + n), &back)) << n << " bytes";
  }
}

// The case name becomes the test's name, so each BuildCase name must stay a valid googletest
// identifier.
std::string CaseName(const ::testing::TestParamInfo<BuildCase>& i) { return i.param.name; }
INSTANTIATE_TEST_SUITE_P(Builds, CspecBuildTest, ::testing::ValuesIn(BuildCases()), CaseName);

// Fixture with a version-1 CSPEC for single checks; unlike CspecBuildTest it does not check Init's
// result.
class CspecTest : public ExecutorTest {
 protected:
  void SetUp() override {
    ExecutorTest::SetUp();
    std::memset(&c_, 0xA5, sizeof c_);
    Init_APCM_CONN_ADD_REQ(&c_, 1);
  }
  void TearDown() override {
    Free_APCM_CONN_ADD_REQ(&c_);
    ExecutorTest::TearDown();
  }
  tS_CSPEC c_;
};

TEST_F(CspecTest, InitStartsEmptyAndRefusesVersionsAbove1) {
  // 4 is the two length bytes plus one CINFO flag byte per direction.
  EXPECT_EQ(c_.CSPEC_LEN, 4);
  EXPECT_EQ(c_.Forward_CINFO.Valid_CINFO, 0);
  EXPECT_EQ(c_.Reverse_CINFO.MacServiceType, 0u);
  EXPECT_EQ(c_.FwdQMP_head, nullptr);
  EXPECT_EQ(c_.ClassifierRules.Version, 1);
  EXPECT_EQ(c_.ClassifierRules.NumRules, 0);
  const std::string before = Dump(c_);
  // Version 2 is refused with 0 and the earlier Dump proves nothing was overwritten.
  EXPECT_EQ(Init_APCM_CONN_ADD_REQ(&c_, 2), 0);
  EXPECT_EQ(Dump(c_), before);
}

TEST_F(CspecTest, OnlyLowBytesOfCinfoFieldsTravel) {
  // Only the low byte of each value is encoded: 0x1234 becomes 34 and 0x0506 becomes 06; the
  // trailing 01 00 is the empty version-1 rule set.
  SetReverseConnectionInfo(0x1234, 0x0506, 1, 0, &c_);
  const Bytes expect = {0x08, 0x00, 0x00, 0x01, 0x34, 0x06, 0x01, 0x00, 0x01, 0x00};
  EXPECT_EQ(ConnAddRequest(c_), expect);
}

TEST_F(CspecTest, RefusedAddsLeaveTheCspecUnchanged) {
  // Reverse service type 3 makes the following QMP adds for that CSPEC fail.
  SetReverseConnectionInfo(3, 0, 0, 0, &c_);  // service type 3 takes no QMPs
  const unsigned char b[2] = {1, 2};
  struct Refusal {
    const char* what;
    std::function<unsigned char()> add;
  };
  const Refusal cases[] = {
      {"service type 3, number", [&] { return Add_QMP_Number(QMP_DELAY_BOUND, 1, 1, &c_); }},
      {"service type 3, stream", [&] { return Add_QMP_Stream(QMP_DELAY_BOUND, 2, b, 7, &c_); }},
      {"read-only field", [&] { return Add_QMP_Number(QMP_TXOPS_PER_BEACON_PERIOD, 1, 0, &c_); }},
      {"byte string field", [&] { return Add_QMP_Stream(QMP_CDESC, 2, b, 0, &c_); }},
      {"unknown field", [&] { return Add_QMP_Number(QMP_MAXIMUM_MSDU_SIZE, 1, 0, &c_); }},
      {"vendor field other than 0xFF00", [&] { return Add_QMP_Number(static_cast<tE_QmpParam>(0xFF01), 1, 0, &c_); }},
      {"vendor sub-parameter beyond 255", [&] {
         unsigned char big[251] = {};
         return Add_QMP_Stream(QMP_VENDOR_SPECIFIC, 251, big, 0, &c_);
       }},
      {"6-byte rule as number", [&] { return Add_ClassifierRule_Number(CR_ETH_SA, 1, 0, &c_); }},
      {"4-byte rule as number", [&] { return Add_ClassifierRule_Number(CR_IPV4_DA, 1, 0, &c_); }},
  };
  // Each refused add must return 0 and leave every list and CSPEC_LEN as Dump saw them before.
  const std::string before = Dump(c_);
  for (const Refusal& r : cases) {
    EXPECT_EQ(r.add(), 0) << r.what;
    EXPECT_EQ(Dump(c_), before) << r.what;
  }
}

TEST_F(CspecTest, TypeOfTheRuleSizeMattersNotItsKind) {
  // Type 16 is three bytes wide and type 17 two (see KindsAndSizes), and the number adder accepts
  // both even though their kinds are not the plain kind 0; 0x010203 is stored most significant
  // byte first.
  EXPECT_EQ(Add_ClassifierRule_Number(CR_STATION_16, 0x010203, 0, &c_), 1);
  EXPECT_EQ(Add_ClassifierRule_Number(CR_STATION_17, 0x0405, 0, &c_), 1);
  EXPECT_EQ(c_.ClassifierRules.NumRules, 2);
  EXPECT_EQ(Hex(c_.ClassifierRules.head->body, 3), "01 02 03 ");
}

// A vendor QMP holds at most 255 bytes; the next sub-parameter starts a
// second one rather than wrapping LEN, and a decode groups them alike.
TEST_F(CspecTest, FullVendorQmpIsFollowedByAnother) {
  unsigned char big[250];
  for (unsigned i = 0; i < sizeof big; ++i) big[i] = static_cast<unsigned char>(i);
  // 200 bytes take 3 + 202 in a new vendor QMP; 100 more would reach 307, so the second call opens
  // another QMP of 3 + 102.
  ASSERT_EQ(Add_QMP_Stream(QMP_VENDOR_SPECIFIC, 200, big, 0, &c_), 1);
  ASSERT_EQ(Add_QMP_Stream(QMP_VENDOR_SPECIFIC, 100, big, 0, &c_), 1);
  // 40 bytes still fit the first QMP: 205 + 42 = 247, at most 255.
  ASSERT_EQ(Add_QMP_Stream(QMP_VENDOR_SPECIFIC, 40, big, 0, &c_), 1);  // fits the first again
  // 250 bytes fit neither (499 and 357), so a third QMP holds exactly 3 + 252 = 255.
  ASSERT_EQ(Add_QMP_Stream(QMP_VENDOR_SPECIFIC, 250, big, 0, &c_), 1);
  unsigned lens[4] = {};
  unsigned k = 0;
  // k stops at 4 so a longer list than expected cannot overrun lens.
  for (const st_QMP* q = c_.FwdQMP_head; q != nullptr && k < 4; q = q->next) lens[k++] = q->LEN;
  EXPECT_EQ(k, 3u);
  EXPECT_EQ(lens[0], 3u + 202 + 42);
  EXPECT_EQ(lens[1], 3u + 102);
  EXPECT_EQ(lens[2], 3u + 252);
  tS_CSPEC back;
  ASSERT_TRUE(Decode(ConnAddRequest(c_), &back));
  EXPECT_EQ(Dump(back), Dump(c_));
  Free_APCM_CONN_ADD_REQ(&back);
}

// CSPEC_LEN is 16 bits: adds that would overflow it are refused, with room
// kept for the CINFO blocks.
TEST_F(CspecTest, LengthFieldNeverWraps) {
  // Each 255-byte stream adds 3 + 255 = 258 to CSPEC_LEN, alternating direction; 8 bytes stay free
  // for the two CINFO bodies.
  unsigned char big[255] = {};
  unsigned added = 0;
  while (Add_QMP_Stream(QMP_JITTER_BOUND, 255, big, added & 1, &c_) == 1) ++added;
  // (65535 - 4 - 8) / 258 = 253 streams, reaching CSPEC_LEN 65278.
  EXPECT_EQ(added, (0xFFFFu - 4 - 8) / 258);
  while (Add_QMP_Number(QMP_EXCEPTION_POLICY, 1, 0, &c_) == 1) ++added;
  EXPECT_LE(c_.CSPEC_LEN, 0xFFFF - 8);
  // Four-byte exception-policy QMPs then fill up to 65526: 62 more fit, a 63rd would pass 65527.
  EXPECT_GT(c_.CSPEC_LEN, 0xFFFF - 8 - 4);
  // The CINFO blocks set after the fill still fit, bringing CSPEC_LEN to 65534 and matching the
  // encoded size.
  SetForwardConnectionInfo(1, 1, 1, 1, &c_);
  SetReverseConnectionInfo(1, 1, 1, 1, &c_);
  tS_CSPEC no_rules = c_;
  no_rules.ClassifierRules.head = nullptr;
  EXPECT_EQ(c_.CSPEC_LEN + 2u, conn_mngr::EncodedSize(no_rules));
}

TEST_F(CspecTest, RuleCountStopsAt255) {
  // Fills the one-byte rule count to its maximum; the 256th number rule is refused with 0.
  for (unsigned i = 0; i < 255; ++i) ASSERT_EQ(Add_ClassifierRule_Number(CR_VLAN_PRIORITY, i, 0, &c_), 1);
  EXPECT_EQ(Add_ClassifierRule_Number(CR_VLAN_PRIORITY, 1, 0, &c_), 0);
  EXPECT_EQ(c_.ClassifierRules.NumRules, 255);
  // At the same limit the MAC adder ends the process with exit code 1 instead of returning 0.
  EXPECT_EXIT(Add_ClassifierRule_MACaddr(CR_ETH_DA, kMac, 0, &c_), ::testing::ExitedWithCode(1), "");
}

// Caller mistakes end the process.
TEST_F(CspecTest, AddressOfAnotherSizeIsFatal) {
  // Each address adder exits when the rule type's table size is not its own address size, and an
  // out-of-table type 19 does too.
  EXPECT_EXIT(Add_ClassifierRule_MACaddr(CR_IPV4_SA, kMac, 0, &c_), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Add_ClassifierRule_IPv4(CR_ETH_DA, kIp4, 0, &c_), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Add_ClassifierRule_IPv6(CR_IPV4_DA, kIp6, 0, &c_), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Add_ClassifierRule_Number(static_cast<tE_ClassifierRule>(19), 1, 0, &c_), ::testing::ExitedWithCode(1),
              "");
}

// Station bytes: each case a CSPEC (and rule set) the decoder must refuse.
TEST(CspecDecodeTest, MalformedCspecsAreRejected) {
  struct Case {
    const char* what;
    Bytes wire;
  };
  const Case cases[] = {
      {"length below its own field", {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"length without room for the CINFO flags", {0x03, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"CINFO body beyond the length", {0x05, 0x00, 0x01, 1, 2, 3, 4, 0x00, 0x00, 0x00}},
      {"QMP header beyond the length", {0x06, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00}},
      {"QMP body beyond the length", {0x08, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0x00, 0x00}},
      {"QMP body beyond the bytes", {0x0B, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0xAA, 0xBB}},
      {"vendor QMP with another OUI",
       {0x0D, 0x00, 0x00, 0x00, 0x00, 0x06, 0x0F, 0x00, 0x1F, 0x85, 0x01, 0x00, 0x12, 0x00, 0x00}},
      {"vendor QMP 0x86 with another OUI",
       {0x0D, 0x00, 0x00, 0x00, 0x00, 0x06, 0x86, 0x00, 0x0F, 0x84, 0x01, 0x00, 0x12, 0x00, 0x00}},
      {"vendor QMP with only the OUI", {0x0A, 0x00, 0x00, 0x00, 0x00, 0x03, 0x0F, 0x00, 0x1F, 0x84, 0x00, 0x00}},
      {"vendor QMP below 6 bytes",
       {0x0C, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0x00, 0x1F, 0x84, 0x00, 0x12, 0x00, 0x00}},
      {"vendor sub-parameter beyond its QMP",
       {0x0D, 0x00, 0x00, 0x00, 0x00, 0x06, 0x0F, 0x00, 0x1F, 0x84, 0x02, 0x00, 0x12, 0x00, 0x00}},
      {"vendor sub-parameter header cut",
       {0x0E, 0x00, 0x00, 0x00, 0x00, 0x07, 0x0F, 0x00, 0x1F, 0x84, 0x01, 0x00, 0x12, 0x05, 0x00, 0x00}},
      {"rule body beyond the bytes", {0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x0C, 0x02, 0x00}},
      {"fewer rules than counted", {0x04, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0C, 0x02, 0x00, 0x50}},
  };
  for (const Case& k : cases) {
    tS_CSPEC c;
    EXPECT_FALSE(Decode(k.wire, &c)) << k.what;
  }
}

// 0x86 is read as a vendor QMP too and lands in the library's own form.
TEST(CspecDecodeTest, AlternativeVendorFidBecomesTheLibrarysVendorQmp) {
  // FID 0x86 on the wire, with F_R 1; CSPEC_LEN 15 = 4 + 3 + 8.
  const Bytes wire = {0x0F, 0x00, 0x00, 0x00, 0x01, 0x08, 0x86, 0x00, 0x1F, 0x84,
                      0x01, 0x05, 0x12, 0x00, 0x07, 0x00, 0x00};
  tS_CSPEC c;
  ASSERT_TRUE(Decode(wire, &c));
  EXPECT_EQ(c.CSPEC_LEN, 0x0F);
  ASSERT_NE(c.RevQMP_head, nullptr);
  EXPECT_EQ(c.FwdQMP_head, nullptr);
  // Decoding stores the vendor QMP under FID 0x0F, the form the builders use.
  EXPECT_EQ(c.RevQMP_head->FID, 0x0F);
  EXPECT_EQ(c.RevQMP_head->F_R, 1);
  EXPECT_EQ(Hex(c.RevQMP_head->body, c.RevQMP_head->LEN), "00 1F 84 01 05 12 00 07 ");
  EXPECT_EQ(c.RevQMP_head->next, nullptr);
  Free_APCM_CONN_ADD_REQ(&c);
}

// Two vendor QMPs of one direction from a station are merged.
TEST(CspecDecodeTest, VendorQmpsOfOneDirectionAreMerged) {
  // A forward vendor QMP with FID 0x0F followed by one with FID 0x86, each with one sub-parameter.
  const Bytes wire = {0x16, 0x00, 0x00, 0x00, 0x00, 0x06, 0x0F, 0x00, 0x1F, 0x84, 0x01, 0x01, 0xAA,
                      0x00, 0x06, 0x86, 0x00, 0x1F, 0x84, 0x01, 0x02, 0xBB, 0x00, 0x00};
  tS_CSPEC c;
  ASSERT_TRUE(Decode(wire, &c));
  ASSERT_NE(c.FwdQMP_head, nullptr);
  EXPECT_EQ(c.FwdQMP_head->next, nullptr);
  // The merged body keeps the three OUI bytes once and appends both sub-parameters: 3 + 3 + 3 = 9
  // bytes.
  EXPECT_EQ(Hex(c.FwdQMP_head->body, c.FwdQMP_head->LEN), "00 1F 84 01 01 AA 01 02 BB ");
  // The merged list would encode as 4 + 3 + 9 = 16 bytes, but the decoder keeps the 22 it read.
  EXPECT_EQ(c.CSPEC_LEN, 0x16);  // as read, not recomputed
  Free_APCM_CONN_ADD_REQ(&c);
}

TEST(ClassifierTablesTest, KindsAndSizes) {
  // Indexed by rule type 0 to 18: kind is the adder family the type belongs to, size its body
  // length in bytes.
  const unsigned char kind[19] = {1, 1, 0, 0, 0, 0, 2, 2, 0, 0, 3, 3, 0, 0, 0, 0, 4, 5, 0};
  const unsigned char size[19] = {6, 6, 1, 2, 1, 1, 4, 4, 1, 3, 16, 16, 2, 2, 2, 2, 3, 2, 1};
  for (unsigned t = 0; t < 19; ++t) {
    EXPECT_EQ(ravlink_classifier_type(static_cast<tE_ClassifierRule>(t)), kind[t]) << t;
    EXPECT_EQ(ravlink_classifier_size(static_cast<tE_ClassifierRule>(t)), size[t]) << t;
  }
  // Types beyond the table end the process with exit code 1.
  EXPECT_EXIT(ravlink_classifier_type(static_cast<tE_ClassifierRule>(19)), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ravlink_classifier_size(static_cast<tE_ClassifierRule>(255)), ::testing::ExitedWithCode(1), "");
}

TEST(QmpTablesTest, TypeSizeAndWritable) {
  struct Row {
    unsigned fid;
    int type;  // -1: fatal
    unsigned size;
    unsigned wr;
  };
  // Rows give the FID, the type the table returns, the value size in bytes and whether the
  // builders may write it; 0x86 answers size and wr but its type lookup is fatal.
  const Row rows[] = {
      {0x00, 1, 4, 1},  {0x01, 1, 4, 1},  {0x02, 1, 2, 1},  {0x04, 1, 2, 1},  {0x07, 1, 2, 1},
      {0x0A, 1, 1, 1},  {0x0B, 1, 4, 1},  {0x0E, 0, 37, 0}, {0x13, 1, 2, 1},  {0x80, 1, 1, 0},
      {0x81, 1, 2, 0},  {0x85, 1, 2, 0},  {0x86, -1, 1, 0}, {0x87, 1, 2, 0},  {0x89, 1, 2, 0},
      {0xFF00, 1, 1, 1},
  };
  for (const Row& r : rows) {
    const tE_QmpParam f = static_cast<tE_QmpParam>(r.fid);
    if (r.type >= 0) {
      EXPECT_EQ(ravlink_qmp_type(f), r.type) << r.fid;
    }
    EXPECT_EQ(ravlink_qmp_size(f), r.size) << r.fid;
    EXPECT_EQ(ravlink_qmp_wr(f), r.wr) << r.fid;
  }
  EXPECT_EXIT(ravlink_qmp_type(QMP_VENDOR_ALT), ::testing::ExitedWithCode(1), "");
  // These FIDs are not in the table: wr answers 0 while type and size lookups exit; 0x0F is among
  // them though decoding stores vendor QMPs under it.
  for (unsigned fid : {0x03u, 0x0Fu, 0x8Au, 0xFF01u}) {
    const tE_QmpParam f = static_cast<tE_QmpParam>(fid);
    EXPECT_EQ(ravlink_qmp_wr(f), 0) << fid;
    EXPECT_EXIT(ravlink_qmp_type(f), ::testing::ExitedWithCode(1), "") << fid;
    EXPECT_EXIT(ravlink_qmp_size(f), ::testing::ExitedWithCode(1), "") << fid;
  }
}

}  // namespace
