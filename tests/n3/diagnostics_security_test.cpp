// SPDX-License-Identifier: BSD-3-Clause
// Diagnostics and security executors: the common convention over all of
// them, then the layouts and limits of each confirmation.
#include "core/n3/n3_diag.h"
#include "n3/executor_convention.h"

namespace {

// Only the low byte of 0x1F1 and of 0x344 is sent: the expected request begins F1 and ends 44.
const tS_APCHANNEL_MONITOR_REQ kMonitorReq{0x1F1, 0x22, {0, 0x1F, 0x84, 1, 2, 3}, 0x344};
// 0x101 goes out as 01; the expected request puts a direction byte, 01 to receive or 00 to
// transmit, before 0x09.
const tS_APCM_LINK_STATS_REQ kStatsReq{0x101, 0x02, {1, 2, 3, 4, 5, 6, 7}, 0x08, 0x09, {0xA, 0xB, 0xC, 0xD, 0xE, 0xF}};
// 0x1FE is sent as the single byte FE before the seven bytes.
const tS_APCM_GET_BEACON_REQ kBeaconReq{0x1FE, {1, 2, 3, 4, 5, 6, 7}};
const unsigned char kToneMac[6] = {0x00, 0x1F, 0x84, 0x0A, 0x0B, 0x0C};
const tS_APCM_AUTHORIZE_BASE_REQ kAuthBase{
    {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF},
    {0x00, 0x1F, 0x84, 0x11, 0x22, 0x33}};
const tS_NMK kNmk{{0x50, 0xD3, 0xE4, 0x93, 0x3F, 0x85, 0x5B, 0x70, 0x40, 0x78, 0x4D, 0xF8, 0x15, 0xAA, 0x8D, 0xB7}};
const tS_NID kNid{{0xB0, 0xF2, 0xE6, 0x95, 0x66, 0x6B, 0x03}};

// DataLen is the size cut to one byte, so callers pass at most 255 bytes; the full-request case
// uses exactly 255.
tS_APFW_GET_DEBUG_REQ DebugReq(unsigned char byte0, Bytes data) {
  tS_APFW_GET_DEBUG_REQ r{};
  r.Byte0 = byte0;
  r.DataLen = static_cast<unsigned char>(data.size());
  std::copy(data.begin(), data.end(), r.Data);
  return r;
}

// All RAVLINK_WIFI_CMD_MAX entries are filled, so Count alone decides how many go out; entry 0 is
// id 1 and value 0x01020300, sent as 01 00 03 02 01.
tS_APFW_WIFI_CMD_REQ WifiReq(unsigned char count) {
  tS_APFW_WIFI_CMD_REQ r{};
  r.Byte0 = 0x07;
  r.Count = count;
  for (unsigned i = 0; i < RAVLINK_WIFI_CMD_MAX; ++i) r.Entries[i] = {static_cast<unsigned char>(i + 1), 0x01020300u + i};
  return r;
}

// Little-endian encoders for the expected wire bytes; Le32 and Le64 build on Le16 low half first.
Bytes Le16(unsigned v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le32(uint32_t v) { return Cat({Le16(v & 0xFFFF), Le16(v >> 16)}); }
Bytes Le64(uint64_t v) { return Cat({Le32(static_cast<uint32_t>(v)), Le32(static_cast<uint32_t>(v >> 32))}); }
Bytes Of(const unsigned char* p, size_t n) { return Bytes(p, p + n); }

// A CSPEC without CINFO blocks or QMPs.
const Bytes kEmptyCspec = {0x04, 0x00, 0x00, 0x00};

// One link entry; the optional parts follow the flags.
Bytes LinkEntry(uint16_t id, bool ext, bool ble1, bool ble2, const Bytes& cspec = kEmptyCspec) {
  // Link id least significant first, then the ext flag, and the extended id 0xE0E1 only when the
  // flag is set.
  Bytes e = Le16(id);
  e.push_back(ext ? 1 : 0);
  if (ext) e = Cat({e, Le16(0xE0E1)});
  // Byte0 and Byte1, then the two BLE flags, then the CSPEC.
  e = Cat({e, {0x05, 0x06, static_cast<uint8_t>(ble1 ? 1 : 0), static_cast<uint8_t>(ble2 ? 1 : 0)}, cspec});
  // BLE lists are a count then entries of EndTime (two bytes, least significant first) and one BLE
  // byte.
  if (ble1) e = Cat({e, {2, 0x10, 0x00, 0x05, 0x20, 0x00, 0x06}});
  if (ble2) e = Cat({e, {1, 0x30, 0x00, 0x07}});
  return e;
}

// Each entry gives an executor's name, its primitive, the request body it must send, an answer
// body, a call that runs it, and for executors that allocate, a call that frees the result.
std::vector<ExecCase> AllExecutors() {
  // The TR-069 statistics answer is 140 bytes, the layout Tr069StatisticsOffsets checks field by
  // field.
  const Bytes kStats140 = Repeat(0x3C, 140);
  // A two-byte value then one byte per carrier.
  const Bytes kTone = Cat({{0x34, 0x12}, Repeat(0x0A, RAVLINK_TONE_CARRIERS)});
  return {
      Make<tS_APCC_LINK_INFO_Result>(
          "APCC_LINK_INFO", n3::APCC_LINK_INFO, {}, Cat({{1}, LinkEntry(7, true, true, true)}),
          [](tS_APCC_LINK_INFO_Result* r) { Exec_APCC_LINK_INFO(r); },
          [](tS_APCC_LINK_INFO_Result* r) { Free_APCC_LINK_INFO_CNF(&r->cnf); }),
      Make<tS_APCC_MH_CONNECTION_INFO_Result>(
          "APCC_MH_CONNECTION_INFO", n3::APCC_MH_CONNECTION_INFO, {0x34, 0x12}, {2, 1, 0, 9, 2, 0, 8},
          [](tS_APCC_MH_CONNECTION_INFO_Result* r) { Exec_APCC_MH_CONNECTION_INFO(0x1234, r); },
          [](tS_APCC_MH_CONNECTION_INFO_Result* r) { Free_APCC_MH_CONNECTION_INFO_CNF(&r->cnf); }),
      Make<tS_APCHANNEL_MONITOR_Result>(
          "APCHANNEL_MONITOR", n3::APCHANNEL_MONITOR, {0xF1, 0x22, 0, 0x1F, 0x84, 1, 2, 3, 0x44},
          {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
          [](tS_APCHANNEL_MONITOR_Result* r) { Exec_APCHANNEL_MONITOR(kMonitorReq, r); }),
      Make<tS_APCM_RECEIVE_LINK_STATS_Result>(
          "APCM_RECEIVE_LINK_STATS", n3::APCM_LINK_STATS,
          {0x01, 0x02, 1, 2, 3, 4, 5, 6, 7, 0x08, 0x01, 0x09, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF}, Repeat(0x11, 34),
          [](tS_APCM_RECEIVE_LINK_STATS_Result* r) { Exec_APCM_RECEIVE_LINK_STATS(kStatsReq, r); }),
      Make<tS_APCM_TRANSMIT_LINK_STATS_Result>(
          "APCM_TRANSMIT_LINK_STATS", n3::APCM_LINK_STATS,
          {0x01, 0x02, 1, 2, 3, 4, 5, 6, 7, 0x08, 0x00, 0x09, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF}, Repeat(0x22, 38),
          [](tS_APCM_TRANSMIT_LINK_STATS_Result* r) { Exec_APCM_TRANSMIT_LINK_STATS(kStatsReq, r); }),
      Make<tS_APCM_GET_BEACON_Result>(
          "APCM_GET_BEACON", n3::APCM_GET_BEACON, {0xFE, 1, 2, 3, 4, 5, 6, 7}, {1, 0, 0xAA, 2, 0, 0xBB, 0xCC},
          [](tS_APCM_GET_BEACON_Result* r) { Exec_APCM_GET_BEACON(kBeaconReq, r); },
          [](tS_APCM_GET_BEACON_Result* r) { Free_APCM_GET_BEACON_CNF(&r->cnf); }),
      Make<tS_APFW_GET_DEBUG_Result>(
          "APFW_GET_DEBUG", n3::APFW_GET_DEBUG, {0x03, 2, 0x61, 0x62}, {3, 0, 'x', 'y', 'z'},
          [](tS_APFW_GET_DEBUG_Result* r) { Exec_APFW_GET_DEBUG(DebugReq(0x03, {0x61, 0x62}), r); },
          [](tS_APFW_GET_DEBUG_Result* r) { Free_APFW_GET_DEBUG_CNF(&r->cnf); }),
      Make<tS_APFW_TR069_ENABLE_PLC_Result>(
          "APFW_TR069_ENABLE_PLC", n3::APFW_TR069_ENABLE_PLC, {0x01}, {0x00},
          [](tS_APFW_TR069_ENABLE_PLC_Result* r) { Exec_APFW_TR069_ENABLE_PLC(1, r); }),
      Make<tS_APFW_TR069_GET_STATS_Result>(
          "APFW_TR069_GET_STATS", n3::APFW_TR069_GET_STATS, {}, kStats140,
          [](tS_APFW_TR069_GET_STATS_Result* r) { Exec_APFW_TR069_GET_STATS(r); }),
      Make<tS_APFW_TR069_GET_TONE_INFO_Result>(
          "APFW_TR069_GET_TONE_INFO", n3::APFW_TR069_GET_TONE_INFO, Of(kToneMac, 6), kTone,
          [](tS_APFW_TR069_GET_TONE_INFO_Result* r) { Exec_APFW_TR069_GET_TONE_INFO(kToneMac, r); }),
      Make<tS_APFW_SNIFFER_START_Result>(
          "APFW_SNIFFER_START", n3::APFW_SNIFFER_START, {0x02}, {},
          [](tS_APFW_SNIFFER_START_Result* r) { Exec_APFW_SNIFFER_START(2, r); }),
      Make<tS_APFW_WIFI_CMD_Result>(
          "APFW_WIFI_CMD", n3::APFW_WIFI_CMD, {0x07, 1, 0x01, 0x00, 0x03, 0x02, 0x01},
          {0x07, 2, 0x01, 1, 0, 0, 0, 0x02, 2, 0, 0, 0},
          [](tS_APFW_WIFI_CMD_Result* r) { Exec_APFW_WIFI_CMD(WifiReq(1), r); }),
      Make<tS_APCM_AUTHORIZE_Result>(
          "APCM_AUTHORIZE_USING_CURRENT_AUTH_INFO", n3::APCM_AUTHORIZE,
          Cat({Of(kAuthBase.DAK, 16), Of(kAuthBase.MACAddr, 6), {0x00, 0x5A}}), {0x05},
          [](tS_APCM_AUTHORIZE_Result* r) { Exec_APCM_AUTHORIZE_USING_CURRENT_AUTH_INFO(kAuthBase, 0x5A, r); }),
      Make<tS_APCM_AUTHORIZE_Result>(
          "APCM_AUTHORIZE_USER_PROVIDED_AUTH_INFO", n3::APCM_AUTHORIZE,
          Cat({Of(kAuthBase.DAK, 16), Of(kAuthBase.MACAddr, 6), {0x01}, Of(kNmk.NMK, 16), Of(kNid.NID, 7)}),
          {0x00},
          [](tS_APCM_AUTHORIZE_Result* r) {
            Exec_APCM_AUTHORIZE_USER_PROVIDED_AUTH_INFO(kAuthBase, kNmk, kNid, r);
          }),
      Make<tS_APCM_SET_KEY_Result>(
          "APCM_SET_KEY_USE_NID_ASSOC", n3::APCM_SET_KEY, Cat({Of(kNmk.NMK, 16), {0x01}, Of(kNid.NID, 7)}),
          {0x02}, [](tS_APCM_SET_KEY_Result* r) { Exec_APCM_SET_KEY_USE_NID_ASSOC(kNmk, kNid, r); }),
      Make<tS_APCM_SET_KEY_Result>(
          "APCM_SET_KEY_USE_DEFAULT_NID", n3::APCM_SET_KEY, Cat({Of(kNmk.NMK, 16), {0x00, 0x34}}), {0x00},
          [](tS_APCM_SET_KEY_Result* r) { Exec_APCM_SET_KEY_USE_DEFAULT_NID(kNmk, 0x1234, r); }),
      Make<tS_APCM_UKE_CMD_Result>(
          "APCM_UKE_CMD", n3::APCM_UKE_CMD, {0x09}, {0x01},
          [](tS_APCM_UKE_CMD_Result* r) { Exec_APCM_UKE_CMD(9, r); }),
  };
}

INSTANTIATE_TEST_SUITE_P(DiagnosticsSecurity, ConventionTest, ::testing::ValuesIn(AllExecutors()), CaseName);
// The short-confirmation tests run only over the entries ReadingExecutors selects from the same
// list.
INSTANTIATE_TEST_SUITE_P(DiagnosticsSecurity, ShortConfirmationTest,
                         ::testing::ValuesIn(ReadingExecutors(AllExecutors())), CaseName);

// ---- link information -----------------------------------------------------

class LinkInfoTest : public ExecutorTest {
 protected:
  // Overwrites r_ without freeing it, so a test that decoded a list frees it before running again.
  uint32_t Run(const Bytes& body) {
    Confirm(n3::APCC_LINK_INFO, body);
    r_ = tS_APCC_LINK_INFO_Result{};
    Exec_APCC_LINK_INFO(&r_);
    return r_.status;
  }
  void TearDown() override {
    Free_APCC_LINK_INFO_CNF(&r_.cnf);
    ExecutorTest::TearDown();
  }
  // Flatten linked lists into vectors so counts and entries can be asserted by index.
  static std::vector<const st_BLEInterval*> Intervals(const st_BLEInterval* l) {
    std::vector<const st_BLEInterval*> v;
    for (; l != nullptr; l = l->next) v.push_back(l);
    return v;
  }
  static std::vector<const st_QMP*> Qmps(const st_QMP* q) {
    std::vector<const st_QMP*> v;
    for (; q != nullptr; q = q->next) v.push_back(q);
    return v;
  }
  // A zero LEN gives an empty vector without reading body.
  static Bytes Body(const st_QMP* q) { return q->LEN == 0 ? Bytes{} : Bytes(q->body, q->body + q->LEN); }

  tS_APCC_LINK_INFO_Result r_{};
};

// Every combination of the optional parts, each followed by a second link
// that decodes right only if the first was consumed exactly.
TEST_F(LinkInfoTest, EntryLayoutsFollowTheirFlags) {
  // Bit 0 sets the extended id, bit 1 the first BLE list, bit 2 the second; all eight combinations
  // run.
  for (int flags = 0; flags < 8; ++flags) {
    const bool ext = flags & 1, ble1 = flags & 2, ble2 = flags & 4;
    SCOPED_TRACE(testing::Message() << "ext " << ext << " ble1 " << ble1 << " ble2 " << ble2);
    // The second link only decodes to 0x0403 with one BLE2 entry if the first entry's length was
    // consumed exactly.
    ASSERT_EQ(Run(Cat({{2}, LinkEntry(0x0201, ext, ble1, ble2), LinkEntry(0x0403, false, false, true)})), 1u);
    ASSERT_EQ(r_.cnf.NumLinks, 2);
    const st_GlobalLinkInfo* a = r_.cnf.Links;
    EXPECT_EQ(a->LinkId, 0x0201);
    EXPECT_EQ(a->HasExtId, ext ? 1 : 0);
    EXPECT_EQ(a->ExtId, ext ? 0xE0E1 : 0);  // zero-filled when absent
    EXPECT_EQ(a->Byte0, 0x05);
    EXPECT_EQ(a->Byte1, 0x06);
    EXPECT_EQ(a->CSPEC.CSPEC_LEN, 4);
    EXPECT_EQ(a->NumBLE1, ble1 ? 2 : 0);
    const auto b1 = Intervals(a->BLE1);
    ASSERT_EQ(b1.size(), ble1 ? 2u : 0u);
    if (ble1) {
      EXPECT_EQ(b1[0]->EndTime, 0x10);
      EXPECT_EQ(b1[0]->BLE, 5);
      EXPECT_EQ(b1[1]->EndTime, 0x20);
      EXPECT_EQ(b1[1]->BLE, 6);
    }
    EXPECT_EQ(a->NumBLE2, ble2 ? 1 : 0);
    const auto b2 = Intervals(a->BLE2);
    ASSERT_EQ(b2.size(), ble2 ? 1u : 0u);
    if (ble2) {
      EXPECT_EQ(b2[0]->EndTime, 0x30);
    }

    const st_GlobalLinkInfo* b = a->next;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->LinkId, 0x0403);
    EXPECT_EQ(b->NumBLE1, 0);
    EXPECT_EQ(b->BLE1, nullptr);
    ASSERT_EQ(Intervals(b->BLE2).size(), 1u);
    EXPECT_EQ(b->BLE2->BLE, 7);
    EXPECT_EQ(b->next, nullptr);
    // Frees before the next Run, which would otherwise overwrite the list.
    Free_APCC_LINK_INFO_CNF(&r_.cnf);
  }
}

TEST_F(LinkInfoTest, NoExtIdMeansByte0ThreeBytesIn) {
  // LinkId 09 00, HasExtId 0, then Byte0.
  ASSERT_EQ(Run({1, 0x09, 0x00, 0x00, 0x77, 0x88, 0, 0, 0x04, 0x00, 0, 0}), 1u);
  EXPECT_EQ(r_.cnf.Links->Byte0, 0x77);
  EXPECT_EQ(r_.cnf.Links->Byte1, 0x88);
}

TEST_F(LinkInfoTest, NoLinksIsAnEmptyList) {
  ASSERT_EQ(Run({0}), 1u);
  EXPECT_EQ(r_.cnf.NumLinks, 0);
  EXPECT_EQ(r_.cnf.Links, nullptr);
  // An empty body lacks even the count byte, so it is rejected.
  EXPECT_EQ(Run({}), 3u);
}

// CSPEC_LEN 2 + 5 + 1 + 7 + 10 + 10 = 35: forward CINFO, absent reverse
// CINFO, a forward QMP, then two vendor QMPs of the reverse direction (FID
// 0x86 and 0x0F) that join into one.
const Bytes kCspec = {
    0x23, 0x00,                                            // CSPEC_LEN
    0x01, 0x02, 0x03, 0x01, 0x00,                          // forward CINFO
    0x00,                                                  // reverse CINFO absent
    0x00, 0x04, 0x00, 0xE8, 0x03, 0x00, 0x00,              // F_R 0, LEN 4, FID 0
    0x01, 0x07, 0x86, 0x00, 0x1F, 0x84, 0x02, 0x07, 0xAA, 0xBB,  // vendor: [2][07] AA BB
    0x01, 0x07, 0x0F, 0x00, 0x1F, 0x84, 0x02, 0x09, 0xCC, 0xDD,  // vendor: [2][09] CC DD
};

TEST_F(LinkInfoTest, CspecWithQmpsAndVendorParameters) {
  // kCspec sits inside a link entry, so the decoder must stop at its CSPEC_LEN of 35.
  ASSERT_EQ(Run(Cat({{1}, LinkEntry(1, false, false, false, kCspec)})), 1u);
  const tS_CSPEC& s = r_.cnf.Links->CSPEC;
  EXPECT_EQ(s.CSPEC_LEN, 0x23);
  EXPECT_EQ(s.Forward_CINFO.Valid_CINFO, 1);
  EXPECT_EQ(s.Forward_CINFO.MacServiceType, 2u);
  EXPECT_EQ(s.Forward_CINFO.UserPriority, 3u);
  EXPECT_EQ(s.Forward_CINFO.ATS_HLE, 1);
  EXPECT_EQ(s.Forward_CINFO.Smoothing, 0);
  EXPECT_EQ(s.Reverse_CINFO.Valid_CINFO, 0);

  const auto fwd = Qmps(s.FwdQMP_head);
  ASSERT_EQ(fwd.size(), 1u);
  EXPECT_EQ(s.FwdQMP_tail, fwd[0]);
  EXPECT_EQ(fwd[0]->F_R, 0);
  EXPECT_EQ(fwd[0]->FID, 0);
  EXPECT_EQ(Body(fwd[0]), (Bytes{0xE8, 0x03, 0x00, 0x00}));

  const auto rev = Qmps(s.RevQMP_head);
  ASSERT_EQ(rev.size(), 1u);
  EXPECT_EQ(s.RevQMP_tail, rev[0]);
  EXPECT_EQ(rev[0]->F_R, 1);
  EXPECT_EQ(rev[0]->FID, 0x0F);
  // Both reverse vendor QMPs join under FID 0x0F: the three OUI bytes once, then both
  // sub-parameters, 3 + 4 + 4 = 11 bytes.
  EXPECT_EQ(Body(rev[0]), (Bytes{0x00, 0x1F, 0x84, 0x02, 0x07, 0xAA, 0xBB, 0x02, 0x09, 0xCC, 0xDD}));
  EXPECT_EQ(s.ClassifierRules.NumRules, 0);
  EXPECT_EQ(s.ClassifierRules.head, nullptr);
}

// A CSPEC whose lengths do not fit what it holds or what arrived.
TEST_F(LinkInfoTest, MalformedCspecIsRejected) {
  struct Case {
    const char* name;
    Bytes cspec;
  } const cases[] = {
      {"CSPEC_LEN below its own field", {0x01, 0x00, 0x00, 0x00}},
      {"CSPEC_LEN leaves no room for the reverse CINFO", {0x03, 0x00, 0x00, 0x00}},
      {"CINFO runs past CSPEC_LEN", {0x06, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00}},
      {"QMP header past CSPEC_LEN", {0x06, 0x00, 0x00, 0x00, 0x00, 0x04}},
      {"QMP body past CSPEC_LEN", {0x08, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0xE8, 0x03, 0x00, 0x00}},
      {"vendor QMP without OUI", {0x0D, 0x00, 0x00, 0x00, 0x00, 0x06, 0x0F, 0x00, 0x1F, 0x85, 0x01, 0x07, 0xAA}},
      {"vendor QMP below 6 bytes", {0x0C, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0x00, 0x1F, 0x84, 0x00, 0x07}},
      {"vendor sub-parameter past its QMP",
       {0x0D, 0x00, 0x00, 0x00, 0x00, 0x06, 0x86, 0x00, 0x1F, 0x84, 0x02, 0x07, 0xAA}},
      {"vendor sub-parameter without identifier",
       {0x0E, 0x00, 0x00, 0x00, 0x00, 0x07, 0x86, 0x00, 0x1F, 0x84, 0x01, 0x07, 0xAA, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A second, sound link behind: the rejected one must not be skipped.
    EXPECT_EQ(Run(Cat({{2}, LinkEntry(1, true, true, true, c.cspec), LinkEntry(2, false, false, false)})), 3u);
  }
}

// Two vendor QMPs whose sub-parameters add up past the 255 bytes one QMP can
// count: both are kept whole, in two vendor QMPs, and the link after them
// still decodes.
TEST_F(LinkInfoTest, VendorParametersBeyondOneQmpAreKeptWhole) {
  // 3 OUI bytes, a sub-parameter header F3 01, and 0xF3 bytes: 248 bytes, LEN 0xF8; the QMP with
  // its 3-byte header is 251 bytes.
  const Bytes vendor_body = Cat({{0x00, 0x1F, 0x84, 0xF3, 0x01}, Repeat(0x55, 0xF3)});
  const Bytes big_qmp = Cat({{0x00, 0xF8, 0x0F}, vendor_body});
  // CSPEC_LEN 4 + 2 × 251 = 506; merging the two 245-byte sub-parameters would pass 255, so they
  // stay in two QMPs.
  const Bytes big = Cat({Le16(4 + 2 * 0xFB), {0x00, 0x00}, big_qmp, big_qmp});
  ASSERT_EQ(Run(Cat({{2}, LinkEntry(1, true, true, true, big), LinkEntry(2, false, false, false)})), 1u);
  const auto fwd = Qmps(r_.cnf.Links->CSPEC.FwdQMP_head);
  ASSERT_EQ(fwd.size(), 2u);
  for (const st_QMP* q : fwd) {
    EXPECT_EQ(q->FID, 0x0F);
    EXPECT_EQ(Body(q), vendor_body);
  }
  EXPECT_EQ(r_.cnf.Links->NumBLE2, 1);
  ASSERT_NE(r_.cnf.Links->next, nullptr);
  EXPECT_EQ(r_.cnf.Links->next->LinkId, 2);
}

// Every prefix of a confirmation with two full links is rejected, and what
// was decoded before the cut is released (the leak checker sees it).
TEST_F(LinkInfoTest, EveryTruncationIsRejected) {
  // Two full links with every optional part and kCspec, so cuts fall in every field kind.
  const Bytes full = Cat({{2}, LinkEntry(1, true, true, true, kCspec), LinkEntry(2, false, true, true, kCspec)});
  ASSERT_EQ(Run(full), 1u);
  // Releases the full decode so the truncated runs below start from an empty result.
  Free_APCC_LINK_INFO_CNF(&r_.cnf);
  for (size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(Run(Bytes(full.begin(), full.begin() + n)), 3u);
  }
}

TEST_F(LinkInfoTest, FreeReleasesOnceAndResetsTheCount) {
  ASSERT_EQ(Run(Cat({{1}, LinkEntry(1, true, true, true, kCspec)})), 1u);
  Free_APCC_LINK_INFO_CNF(&r_.cnf);
  EXPECT_EQ(r_.cnf.NumLinks, 0);
  EXPECT_EQ(r_.cnf.Links, nullptr);
  // Runs again on the record already reset to zero links and a null list.
  Free_APCC_LINK_INFO_CNF(&r_.cnf);
}

// ---- the other diagnostics ----------------------------------------------

using DiagnosticsTest = ExecutorTest;

TEST_F(DiagnosticsTest, MhConnectionListInOrder) {
  struct Case {
    Bytes body;
    uint32_t status;
    std::vector<std::pair<unsigned, unsigned>> conns;
  } const cases[] = {
      {{0}, 1, {}},
      {{2, 0x01, 0x02, 0x03, 0xFF, 0xFF, 0x80}, 1, {{0x0201, 3}, {0xFFFF, 0x80}}},
      {{2, 0x01, 0x02, 0x03, 0xFF, 0xFF}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.size());
    Confirm(n3::APCC_MH_CONNECTION_INFO, c.body);
    tS_APCC_MH_CONNECTION_INFO_Result r{};
    Exec_APCC_MH_CONNECTION_INFO(1, &r);
    EXPECT_EQ(r.status, c.status);
    std::vector<std::pair<unsigned, unsigned>> got;
    for (const st_MHConnection* e = r.cnf.Conns; e != nullptr; e = e->next) got.emplace_back(e->Word0, e->Byte2);
    EXPECT_EQ(got, c.conns);
    EXPECT_EQ(r.cnf.NumConns, c.conns.size());
    Free_APCC_MH_CONNECTION_INFO_CNF(&r.cnf);
  }
}

TEST_F(DiagnosticsTest, ChannelMonitorFields) {
  // The eleventh byte, EE, lies beyond the ten read and is ignored.
  Confirm(n3::APCHANNEL_MONITOR, {0x81, 0x82, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xF8, 0xF9, 0xEE});
  tS_APCHANNEL_MONITOR_Result r{};
  Exec_APCHANNEL_MONITOR(kMonitorReq, &r);
  ASSERT_EQ(r.status, 1u);
  EXPECT_EQ(r.Byte0, 0x81);
  EXPECT_EQ(r.Byte1, 0x82);
  EXPECT_EQ(Of(r.MACAddr, 6), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(r.Byte8, 0xF8u);
  EXPECT_EQ(r.Byte9, 0xF9u);
}

// Counters i = 1, 2, ... as 32-bit values behind BeaconPeriodCnt 0x0102.
Bytes StatsBody(size_t len) {
  Bytes b = Le16(0x0102);
  for (uint32_t i = 1; b.size() < len; ++i) b = Cat({b, Le32(i * 0x01010101u)});
  b.resize(len);
  return b;
}

// Receive accepts 34 or 38 bytes, transmit only 38; an empty answer gives status 1 and leaves the
// fields 0xA5. Counter 1 lands in the MSDU count, counter 8 in Rx_NumICVFails and counter 9 in
// Tx_NumSACKs, under MMV 1 and 2 alike.
TEST_F(DiagnosticsTest, LinkStatisticsLengths) {
  struct Case {
    bool receive;
    size_t len;
    uint32_t status;
    bool written;
  } const cases[] = {
      {true, 34, 1, true},  {true, 38, 1, true},   {true, 33, 3, false}, {true, 0, 1, false},
      {false, 38, 1, true}, {false, 34, 3, false}, {false, 39, 3, false}, {false, 37, 3, false},
      {false, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.receive ? "receive " : "transmit ") << c.len);
    for (unsigned mmv : {1u, 2u}) {
      ravlink_set_mmv(mmv);
      Confirm(n3::APCM_LINK_STATS, StatsBody(c.len));
      if (c.receive) {
        tS_APCM_RECEIVE_LINK_STATS_Result r;
        std::memset(&r, 0xA5, sizeof r);
        Exec_APCM_RECEIVE_LINK_STATS(kStatsReq, &r);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.BeaconPeriodCnt, c.written ? 0x0102 : 0xA5A5);
        EXPECT_EQ(r.Rx_NumMSDUs, c.written ? 0x01010101u : 0xA5A5A5A5u);
        EXPECT_EQ(r.Rx_NumICVFails, c.written ? 0x08080808u : 0xA5A5A5A5u);
      } else {
        tS_APCM_TRANSMIT_LINK_STATS_Result r;
        std::memset(&r, 0xA5, sizeof r);
        Exec_APCM_TRANSMIT_LINK_STATS(kStatsReq, &r);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.BeaconPeriodCnt, c.written ? 0x0102 : 0xA5A5);
        EXPECT_EQ(r.Tx_NumMSDUs, c.written ? 0x01010101u : 0xA5A5A5A5u);
        EXPECT_EQ(r.Tx_NumSACKs, c.written ? 0x09090909u : 0xA5A5A5A5u);
      }
    }
  }
}

// Two arrays, each a two-byte length, least significant first, and its bytes; an empty array stays
// null, and a trailing byte after the beacon is accepted.
TEST_F(DiagnosticsTest, BeaconArrays) {
  struct Case {
    const char* name;
    Bytes body;
    uint32_t status;
    Bytes fc, beacon;
  } const cases[] = {
      {"both empty", {0, 0, 0, 0}, 1, {}, {}},
      {"both present", {2, 0, 0xF1, 0xF2, 3, 0, 0xB1, 0xB2, 0xB3, 0xEE}, 1, {0xF1, 0xF2}, {0xB1, 0xB2, 0xB3}},
      {"frame control only", {1, 0, 0xF1, 0, 0}, 1, {0xF1}, {}},
      {"one byte", {0}, 3, {}, {}},
      {"no beacon length", {0, 0}, 3, {}, {}},
      {"frame control past the end", {3, 0, 0xF1, 0xF2}, 3, {}, {}},
      {"beacon past the end", {0, 0, 0xFF, 0xFF, 0xB1}, 3, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Confirm(n3::APCM_GET_BEACON, c.body);
    tS_APCM_GET_BEACON_Result r{};
    Exec_APCM_GET_BEACON(kBeaconReq, &r);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.cnf.FC_Length, c.fc.size());
    EXPECT_EQ(r.cnf.FC == nullptr, c.fc.empty());
    if (r.cnf.FC != nullptr) {
      EXPECT_EQ(Of(r.cnf.FC, r.cnf.FC_Length), c.fc);
    }
    EXPECT_EQ(r.cnf.beacon_length, c.beacon.size());
    EXPECT_EQ(r.cnf.beacon == nullptr, c.beacon.empty());
    if (r.cnf.beacon != nullptr) {
      EXPECT_EQ(Of(r.cnf.beacon, r.cnf.beacon_length), c.beacon);
    }
    Free_APCM_GET_BEACON_CNF(&r.cnf);
    EXPECT_EQ(r.cnf.FC, nullptr);
    EXPECT_EQ(r.cnf.beacon, nullptr);
    Free_APCM_GET_BEACON_CNF(&r.cnf);
  }
}

// The request is Byte0 alone when there is no data, or Byte0, the length byte and the data; the
// answer is a two-byte length and that many bytes, with extra bytes dropped.
TEST_F(DiagnosticsTest, DebugRequestAndArray) {
  struct Case {
    const char* name;
    Bytes data;  // request data
    Bytes request;
    Bytes body;
    uint32_t status;
    Bytes got;
  } const cases[] = {
      {"no data sends one byte", {}, {0x42}, {0, 0}, 1, {}},
      {"data behind its length", {0xA, 0xB, 0xC}, {0x42, 3, 0xA, 0xB, 0xC}, {2, 0, 'o', 'k', '!'}, 1, {'o', 'k'}},
      {"full request", Repeat(0x77, 255), Cat({{0x42, 0xFF}, Repeat(0x77, 255)}), {1, 0, 'a'}, 1, {'a'}},
      {"one byte", {}, {0x42}, {0}, 3, {}},
      {"array past the end", {}, {0x42}, {4, 0, 'a', 'b', 'c'}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    station().Reset();
    Confirm(n3::APFW_GET_DEBUG, c.body);
    tS_APFW_GET_DEBUG_Result r{};
    Exec_APFW_GET_DEBUG(DebugReq(0x42, c.data), &r);
    ASSERT_EQ(station().sent.size(), 1u);
    EXPECT_EQ(station().sent[0].body, c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.cnf.Length, c.got.size());
    EXPECT_EQ(r.cnf.Data == nullptr, c.got.empty());
    if (r.cnf.Data != nullptr) {
      EXPECT_EQ(Of(r.cnf.Data, r.cnf.Length), c.got);
    }
    // Free nulls Data and zeroes Length.
    Free_APFW_GET_DEBUG_CNF(&r.cnf);
    EXPECT_EQ(r.cnf.Data, nullptr);
    EXPECT_EQ(r.cnf.Length, 0);
  }
}

TEST_F(DiagnosticsTest, Tr069StatisticsOffsets) {
  // Each value carries its offset in its low byte and its width in the next.
  Bytes body;
  // u32 writes 0x04 above its offset and u64 writes 0x08 above its offset, so a field read from
  // the wrong place or width fails visibly.
  auto u32 = [&body] { body = Cat({body, Le32(0x0400u | static_cast<uint32_t>(body.size()))}); };
  auto u64 = [&body] { body = Cat({body, Le64(0xA1B2C3D400000800ull | body.size())}); };
  for (int i = 0; i < 4; ++i) u64();
  u32(), u32(), u64(), u64(), u32(), u32();
  for (int i = 0; i < 4; ++i) u64();
  u32();
  for (int i = 0; i < 5; ++i) u64();
  // 4×8 + 2×4 + 2×8 + 2×4 + 4×8 + 4 + 5×8 = 140.
  ASSERT_EQ(body.size(), 140u);
  Confirm(n3::APFW_TR069_GET_STATS, body);
  tS_APFW_TR069_GET_STATS_Result r{};
  Exec_APFW_TR069_GET_STATS(&r);
  ASSERT_EQ(r.status, 1u);
  const auto v64 = [](unsigned off) { return 0xA1B2C3D400000800ull | off; };
  const auto v32 = [](unsigned off) { return 0x0400u | off; };
  EXPECT_EQ(r.Stat0, v64(0));
  EXPECT_EQ(r.Stat1, v64(8));
  EXPECT_EQ(r.Stat2, v64(16));
  EXPECT_EQ(r.Stat3, v64(24));
  EXPECT_EQ(r.Stat4, v32(32));
  EXPECT_EQ(r.Stat5, v32(36));
  EXPECT_EQ(r.Stat6, v64(40));
  EXPECT_EQ(r.Stat7, v64(48));
  EXPECT_EQ(r.Stat8, v32(56));
  EXPECT_EQ(r.Stat9, v32(60));
  EXPECT_EQ(r.Stat10, v64(64));
  EXPECT_EQ(r.Stat11, v64(72));
  EXPECT_EQ(r.Stat12, v64(80));
  EXPECT_EQ(r.Stat13, v64(88));
  EXPECT_EQ(r.Stat14, v32(96));
  EXPECT_EQ(r.Stat15, v64(100));
  EXPECT_EQ(r.Stat16, v64(108));
  EXPECT_EQ(r.Stat17, v64(116));
  EXPECT_EQ(r.Stat18, v64(124));
  EXPECT_EQ(r.Stat19, v64(132));
}

TEST_F(DiagnosticsTest, ToneInfoOneBytePerCarrier) {
  Bytes body = Le16(0xBEEF);
  // Each tone is i × 7 cut to a byte, so a shifted copy would not match.
  for (unsigned i = 0; i < RAVLINK_TONE_CARRIERS; ++i) body.push_back(static_cast<uint8_t>(i * 7));
  Confirm(n3::APFW_TR069_GET_TONE_INFO, body);
  tS_APFW_TR069_GET_TONE_INFO_Result r{};
  Exec_APFW_TR069_GET_TONE_INFO(kToneMac, &r);
  ASSERT_EQ(r.status, 1u);
  EXPECT_EQ(r.Value, 0xBEEF);
  EXPECT_EQ(Of(r.Tones, RAVLINK_TONE_CARRIERS), Bytes(body.begin() + 2, body.end()));
}

TEST_F(DiagnosticsTest, WifiCommandCounts) {
  // Counts 0, 1 and 32 cover the empty list and the full record; the answer is Byte0, Count, then
  // per entry an id byte and a four-byte value.
  for (unsigned char n : {0, 1, 32}) {
    SCOPED_TRACE(int(n));
    station().Reset();
    Bytes reply{0x99, n};
    for (unsigned i = 0; i < n; ++i) reply = Cat({reply, {static_cast<uint8_t>(0x40 + i)}, Le32(0x5000 + i)});
    Confirm(n3::APFW_WIFI_CMD, reply);
    tS_APFW_WIFI_CMD_Result r{};
    Exec_APFW_WIFI_CMD(WifiReq(n), &r);
    ASSERT_EQ(station().sent.size(), 1u);
    // Byte0, Count, then five bytes per entry.
    EXPECT_EQ(station().sent[0].body.size(), 2u + 5u * n);
    ASSERT_EQ(r.status, 1u);
    EXPECT_EQ(r.cnf.Byte0, 0x99);
    ASSERT_EQ(r.cnf.Count, n);
    for (unsigned i = 0; i < n; ++i) {
      EXPECT_EQ(r.cnf.Entries[i].Id, 0x40 + i);
      EXPECT_EQ(r.cnf.Entries[i].Value, 0x5000 + i);
    }
  }
}

TEST_F(DiagnosticsTest, WifiCommandAbove32IsRejected) {
  // A request that does not fit the record is not sent.
  tS_APFW_WIFI_CMD_Result r;
  std::memset(&r, 0xA5, sizeof r);
  // 33 entries do not fit, so nothing is sent and Count stays 0xA5.
  Exec_APFW_WIFI_CMD(WifiReq(33), &r);
  EXPECT_EQ(r.status, 3u);
  EXPECT_TRUE(station().sent.empty());
  EXPECT_EQ(r.cnf.Count, 0xA5);

  // Nor is a reply that would not fit.
  Confirm(n3::APFW_WIFI_CMD, Cat({{0x99, 33}, Repeat(0x01, 5 * 33)}));
  // A reply announcing 33 entries is rejected the same way, again leaving Count untouched.
  Exec_APFW_WIFI_CMD(WifiReq(1), &r);
  EXPECT_EQ(r.status, 3u);
  EXPECT_EQ(r.cnf.Count, 0xA5);
}

// ---- security -------------------------------------------------------------

using SecurityTest = ExecutorTest;

// Sizes are 16-byte DAK + 6-byte MAC + variant + one byte (24), or + 16-byte NMK + 7-byte NID
// (46); set key is NMK + variant + NID (24) or NMK + variant + one byte (18). All go out with an
// 8000 ms timeout and 2 retries.
TEST_F(SecurityTest, RequestSizesAndVariantByte) {
  struct Case {
    const char* name;
    std::function<void()> run;
    size_t size;
    size_t variant_at;
    uint8_t variant;
  } const cases[] = {
      {"authorize, current information",
       [] {
         tS_APCM_AUTHORIZE_Result r{};
         Exec_APCM_AUTHORIZE_USING_CURRENT_AUTH_INFO(kAuthBase, 0x33, &r);
       },
       24, 22, 0},
      {"authorize, caller's information",
       [] {
         tS_APCM_AUTHORIZE_Result r{};
         Exec_APCM_AUTHORIZE_USER_PROVIDED_AUTH_INFO(kAuthBase, kNmk, kNid, &r);
       },
       46, 22, 1},
      {"set key with NID",
       [] {
         tS_APCM_SET_KEY_Result r{};
         Exec_APCM_SET_KEY_USE_NID_ASSOC(kNmk, kNid, &r);
       },
       24, 16, 1},
      {"set key, default NID",
       [] {
         tS_APCM_SET_KEY_Result r{};
         Exec_APCM_SET_KEY_USE_DEFAULT_NID(kNmk, 0x33, &r);
       },
       18, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    station().Reset();
    c.run();
    ASSERT_EQ(station().sent.size(), 1u);
    const SentRequest& s = station().sent[0];
    EXPECT_EQ(s.timeout_ms, 8000);
    EXPECT_EQ(s.retries, 2);
    ASSERT_EQ(s.body.size(), c.size);
    EXPECT_EQ(s.body[c.variant_at], c.variant);
  }
}

TEST_F(SecurityTest, AcceptedResultCodes) {
  struct Case {
    const char* name;
    n3::Primitive prim;
    std::function<std::pair<uint32_t, unsigned>()> run;  // status, ResultCode
    unsigned highest;
  };
  // Each runner presets ResultCode to 0xEE, so a rejected reply is seen not to write it.
  auto authorize = [] {
    tS_APCM_AUTHORIZE_Result r{};
    r.ResultCode = 0xEE;
    Exec_APCM_AUTHORIZE_USING_CURRENT_AUTH_INFO(kAuthBase, 0, &r);
    return std::make_pair(r.status, r.ResultCode);
  };
  auto set_key = [] {
    tS_APCM_SET_KEY_Result r{};
    r.ResultCode = 0xEE;
    Exec_APCM_SET_KEY_USE_DEFAULT_NID(kNmk, 0, &r);
    return std::make_pair(r.status, r.ResultCode);
  };
  auto uke = [] {
    tS_APCM_UKE_CMD_Result r{};
    r.ResultCode = 0xEE;
    Exec_APCM_UKE_CMD(1, &r);
    return std::make_pair(r.status, r.ResultCode);
  };
  auto plc = [] {
    tS_APFW_TR069_ENABLE_PLC_Result r{};
    r.ResultCode = 0xEE;
    Exec_APFW_TR069_ENABLE_PLC(1, &r);
    return std::make_pair(r.status, r.ResultCode);
  };
  const Case cases[] = {
      {"APCM_AUTHORIZE", n3::APCM_AUTHORIZE, authorize, 5},
      {"APCM_SET_KEY", n3::APCM_SET_KEY, set_key, 2},
      {"APCM_UKE_CMD", n3::APCM_UKE_CMD, uke, 1},
      {"APFW_TR069_ENABLE_PLC", n3::APFW_TR069_ENABLE_PLC, plc, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Codes 0 through highest give status 1 and are stored; highest + 1 gives status 3 and leaves
    // 0xEE.
    for (unsigned code = 0; code <= c.highest + 1; ++code) {
      SCOPED_TRACE(code);
      Confirm(c.prim, {static_cast<uint8_t>(code)});
      const auto got = c.run();
      EXPECT_EQ(got.first, code <= c.highest ? 1u : 3u);
      EXPECT_EQ(got.second, code <= c.highest ? code : 0xEEu);
    }
    // Exactly one byte at MMV 1; more is allowed at MMV 2.
    Confirm(c.prim, {0x00, 0x00});
    EXPECT_EQ(c.run().first, 3u);
    ravlink_set_mmv(2);
    EXPECT_EQ(c.run().first, 1u);
    Confirm(c.prim, {});
    EXPECT_EQ(c.run().first, 3u);
    // Restores MMV 1 so the next primitive starts from the one-byte rule.
    ravlink_set_mmv(1);
  }
}

TEST_F(SecurityTest, GeneratedKeyGoesOutUnchanged) {
  tS_NMK nmk;
  // The generated NMK and the NID derived from it go out byte for byte, after and before the
  // variant byte.
  ASSERT_EQ(ravlink_GenerateNMK("HomePlugAV0123", nmk.NMK), 1);
  tS_NID nid;
  ravlink_GenerateNID(nmk.NMK, 0, nid.NID);
  tS_APCM_SET_KEY_Result r{};
  Exec_APCM_SET_KEY_USE_NID_ASSOC(nmk, nid, &r);
  Exec_APCM_SET_KEY_USE_DEFAULT_NID(nmk, 0, &r);
  ASSERT_EQ(station().sent.size(), 2u);
  EXPECT_EQ(station().sent[0].body, Cat({Of(nmk.NMK, 16), {1}, Of(nid.NID, 7)}));
  // Default NID 0 sends variant 0 and a zero byte after the NMK.
  EXPECT_EQ(station().sent[1].body, Cat({Of(nmk.NMK, 16), {0, 0}}));
}

TEST_F(SecurityTest, L2cAuthReportsAnyAnswer) {
  const tS_APL2C_AUTH_REQ req{{1, 2, 3, 4, 5, 6}, {0xA, 0xB, 0xC, 0xD, 0xE, 0xF}};
  EXPECT_EQ(Exec_APL2C_AUTH(req), 0);
  ASSERT_EQ(station().sent.size(), 1u);
  EXPECT_EQ(station().sent[0].mmtype, 0xA000);
  // Type 0xA000 with the two six-byte addresses back to back.
  EXPECT_EQ(station().sent[0].body, (Bytes{1, 2, 3, 4, 5, 6, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF}));
  // Each answer from here on, an error confirmation with or without body, an empty confirmation of
  // the primitive itself, or a reply of another type, makes the call return nonzero.
  station().Answer(n3::kMmtypeErrorCnf, {1, 2, 3, 4});
  EXPECT_NE(Exec_APL2C_AUTH(req), 0);
  station().Answer(n3::kMmtypeErrorCnf, {});
  EXPECT_NE(Exec_APL2C_AUTH(req), 0);
  Confirm(n3::APL2C_AUTH, {});
  EXPECT_NE(Exec_APL2C_AUTH(req), 0);
  station().Answer(0xA029, {0xFF});
  EXPECT_NE(Exec_APL2C_AUTH(req), 0);
}

}  // namespace
