// SPDX-License-Identifier: BSD-3-Clause
// Network and station executors: list decoding, MMV-dependent length rules
// and the records' edge cases.
#include <cstring>
#include <string>

#include "n3/fake_station.h"

namespace {

// Fills the whole record with 0xA5, so a field the executor leaves alone reads 0xA5, or 0xA5A5
// over two bytes, and a test can tell written fields from untouched ones.
template <class R>
R Filled() {
  R r;
  std::memset(&r, 0xA5, sizeof r);
  return r;
}

// One 19-byte network entry with recognisable fields.
Bytes NwEntry(uint8_t tag, Bytes cco) {
  // The NID is the tag followed by 2 to 7, SNID is tag + 1 and TEI is tag + 2, so tag 0x10 gives
  // SNID 0x11 and TEI 0x12. The three bytes after the CCo address decode as Access 4, NumCordNWs 5
  // and Byte18 6.
  return Cat({{tag, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(tag + 1), static_cast<uint8_t>(tag + 2), 0x03},
              cco,
              {0x04, 0x05, 0x06}});
}

class NwInfoTest : public ExecutorTest {
 protected:
  // Installs cnf as the answer, fills the record with 0xA5 and runs the executor with 0 and 1. The
  // record comes back by value, so the caller still has to release its list.
  tS_APCM_NW_INFO_Result Info(const Bytes& cnf) {
    Confirm(n3::APCM_NW_INFO, cnf);
    tS_APCM_NW_INFO_Result r = Filled<tS_APCM_NW_INFO_Result>();
    Exec_APCM_NW_INFO(0, 1, &r);
    return r;
  }
};

TEST_F(NwInfoTest, EntriesDecodeFieldByFieldInOrder) {
  const Bytes cco1 = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const Bytes cco2 = {0x00, 0x1F, 0x84, 0xAA, 0xBB, 0xCC};
  // A count byte of 2 and two 19-byte entries make 39 bytes.
  tS_APCM_NW_INFO_Result r = Info(Cat({{2}, NwEntry(0x10, cco1), NwEntry(0x20, cco2)}));
  ASSERT_EQ(r.status, 1u);
  ASSERT_EQ(r.cnf.NumNWs, 2);
  const ts_NWInfo* n = r.cnf.NWInfo;
  ASSERT_NE(n, nullptr);
  const uint8_t nid[7] = {0x10, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(std::memcmp(n->NID, nid, 7), 0);
  EXPECT_EQ(n->SNID, 0x11);
  EXPECT_EQ(n->TEI, 0x12);
  EXPECT_EQ(n->StationRole, 3u);
  EXPECT_EQ(std::memcmp(n->CCoMACAddr, cco1.data(), 6), 0);
  EXPECT_EQ(n->Access, 4u);
  EXPECT_EQ(n->NumCordNWs, 5);
  EXPECT_EQ(n->Byte18, 6u);
  // The entries form a singly linked list in wire order that ends with a null next.
  ASSERT_NE(n->next, nullptr);
  EXPECT_EQ(n->next->NID[0], 0x20);
  EXPECT_EQ(std::memcmp(n->next->CCoMACAddr, cco2.data(), 6), 0);
  EXPECT_EQ(n->next->next, nullptr);
  Free_APCM_NW_INFO_CNF(&r.cnf);
  // Releasing sets the count back to zero.
  EXPECT_EQ(r.cnf.NumNWs, 0);
  Free_APCM_NW_INFO_CNF(&r.cnf);  // a second release does nothing
}

TEST_F(NwInfoTest, NoNetworksGivesEmptyList) {
  // A zero count is accepted, and the list pointer, which held the 0xA5 fill before the call, is
  // written as null.
  tS_APCM_NW_INFO_Result r = Info({0});
  ASSERT_EQ(r.status, 1u);
  EXPECT_EQ(r.cnf.NumNWs, 0);
  EXPECT_EQ(r.cnf.NWInfo, nullptr);
  Free_APCM_NW_INFO_CNF(&r.cnf);
  EXPECT_EQ(r.cnf.NWInfo, nullptr);
}

// At MMV 1 the length must be exactly one count byte plus 19 bytes per network. At MMV 0 and 2
// extra bytes pass, but a shortfall is still status 3. So 21 bytes for one network fail at MMV 1
// and pass at 0 and 2, while 19 bytes fail at MMV 2.
TEST_F(NwInfoTest, LengthIsExactOnlyAtMmv1) {
  const Bytes one = Cat({{1}, NwEntry(0x10, {0, 0x11, 0x22, 0x33, 0x44, 0x55})});
  struct Case {
    unsigned mmv;
    Bytes cnf;
    uint32_t status;
  };
  const Case cases[] = {
      {1, Cat({one, {0xEE}}), 3},  // 21 bytes for one network
      {2, Cat({one, {0xEE}}), 1},
      {0, Cat({one, {0xEE}}), 1},
      {1, one, 1},
      {2, Bytes(one.begin(), one.end() - 1), 3},
  };
  for (const Case& k : cases) {
    // The MMV stays set after the loop, and TearDown puts it back to 1.
    ravlink_set_mmv(k.mmv);
    tS_APCM_NW_INFO_Result r = Info(k.cnf);
    EXPECT_EQ(r.status, k.status) << "MMV " << k.mmv << ", " << k.cnf.size() << " bytes";
    // Only an accepted record owns a list to check and release.
    if (r.status == 1) {
      EXPECT_EQ(r.cnf.NumNWs, 1);
      EXPECT_EQ(r.cnf.NWInfo->CCoMACAddr[5], 0x55);
      Free_APCM_NW_INFO_CNF(&r.cnf);
    }
  }
}

TEST_F(ExecutorTest, IspNwStatusCopiesFiveBytesAndIgnoresTheRest) {
  // The answer has seven bytes, two more than the executor copies, and status is still 1.
  Confirm(n3::APCM_NW_INFO, {9, 8, 7, 6, 5, 4, 3});
  tS_APCM_ISP_NW_STATUS_Result r = Filled<tS_APCM_ISP_NW_STATUS_Result>();
  Exec_APCM_ISP_NW_STATUS(&r);
  ASSERT_EQ(r.status, 1u);
  EXPECT_EQ((Bytes{r.Byte0, r.Byte1, r.Byte2, r.Byte3, r.Byte4}), (Bytes{9, 8, 7, 6, 5}));
}

TEST_F(ExecutorTest, StaRestartResultCode) {
  struct Case {
    unsigned mmv;
    Bytes cnf;
    uint32_t status;
    unsigned int code;
  };
  // At MMV 1 the answer must be exactly one byte holding 0 or 1, so 2 is rejected. An empty answer
  // fails at every MMV, and a second byte is accepted at MMV 2 but rejected at MMV 1.
  const Case cases[] = {
      {1, {0}, 1, 0}, {1, {1}, 1, 1}, {1, {2}, 3, 0},      {1, {}, 3, 0},
      {2, {}, 3, 0},  {0, {}, 3, 0},  {2, {0, 7}, 1, 0},   {1, {0, 7}, 3, 0},
  };
  for (const Case& k : cases) {
    ravlink_set_mmv(k.mmv);
    Confirm(n3::APCM_STA_RESTART, k.cnf);
    tS_APCM_STA_RESTART_Result r = Filled<tS_APCM_STA_RESTART_Result>();
    Exec_APCM_STA_RESTART(&r);
    EXPECT_EQ(r.status, k.status) << "MMV " << k.mmv << ", " << k.cnf.size() << " bytes";
    // ResultCode is checked only for accepted confirmations.
    if (k.status == 1) {
      EXPECT_EQ(r.ResultCode, k.code);
    }
  }
}

TEST_F(ExecutorTest, ApcmNwStatsList) {
  // Each station entry is ten bytes: a six-byte MAC address, then the transmit and receive rates
  // as little-endian 16-bit values, so 0x34 0x12 reads as 0x1234.
  Confirm(n3::APCM_NW_STATS, Cat({{2}, {0, 0x1F, 0x84, 0, 0, 1, 0x34, 0x12, 0x78, 0x56},
                                  {0, 0x1F, 0x84, 0, 0, 2, 0x01, 0x00, 0x02, 0x00}}));
  tS_APCM_NW_STATS_Result r = Filled<tS_APCM_NW_STATS_Result>();
  Exec_APCM_NW_STATS(0, tS_NID{{0}}, &r);
  ASSERT_EQ(r.status, 1u);
  ASSERT_EQ(r.cnf.NumSTAs, 2);
  EXPECT_EQ(r.cnf.STAs->MACAddr[5], 1);
  EXPECT_EQ(r.cnf.STAs->AvgPHYDR_TX, 0x1234);
  EXPECT_EQ(r.cnf.STAs->AvgPHYDR_RX, 0x5678);
  ASSERT_NE(r.cnf.STAs->next, nullptr);
  EXPECT_EQ(r.cnf.STAs->next->MACAddr[5], 2);
  EXPECT_EQ(r.cnf.STAs->next->next, nullptr);
  Free_APCM_NW_STATS_CNF(&r.cnf);
  EXPECT_EQ(r.cnf.NumSTAs, 0);

  // The released record is reused here, and an answer without even a count byte gives status 3.
  Confirm(n3::APCM_NW_STATS, {});
  Exec_APCM_NW_STATS(0, tS_NID{{0}}, &r);
  EXPECT_EQ(r.status, 3u);
}

TEST_F(ExecutorTest, CmNwStatsArrayPointerIsNullWhateverTheStatus) {
  tS_CM_NW_STATS_Result r = Filled<tS_CM_NW_STATS_Result>();
  // The station is silent after Reset, so the hook reports no answer and status is 0. The array
  // pointer is still written as null over the 0xA5 fill.
  Exec_CM_NW_STATS(&r);  // no answer
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.cnf.STAs, nullptr);
  Free_CM_NW_STATS_CNF(&r.cnf);

  // A zero count is status 1 with no array. Because STAs stayed null, the record is reused without
  // a release.
  Confirm(n3::CM_NW_STATS, {0});
  Exec_CM_NW_STATS(&r);
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(r.cnf.NumSTAs, 0);
  EXPECT_EQ(r.cnf.STAs, nullptr);

  // Unlike APCM_NW_STATS, this decodes into an indexed array. Each entry is eight bytes: a
  // six-byte address, then one byte each for the transmit and receive rates, so the count and two
  // entries make 17 bytes.
  Confirm(n3::CM_NW_STATS, {2, 1, 2, 3, 4, 5, 6, 100, 90, 6, 5, 4, 3, 2, 1, 80, 70});
  Exec_CM_NW_STATS(&r);
  ASSERT_EQ(r.status, 1u);
  ASSERT_EQ(r.cnf.NumSTAs, 2);
  EXPECT_EQ(r.cnf.STAs[0].DA[0], 1);
  EXPECT_EQ(r.cnf.STAs[0].AvgPHYDR_TX, 100);
  EXPECT_EQ(r.cnf.STAs[0].AvgPHYDR_RX, 90);
  EXPECT_EQ(r.cnf.STAs[1].DA[0], 6);
  EXPECT_EQ(r.cnf.STAs[1].AvgPHYDR_RX, 70);
  Free_CM_NW_STATS_CNF(&r.cnf);
  EXPECT_EQ(r.cnf.STAs, nullptr);
}

TEST_F(ExecutorTest, CcDiscoverListStationsAndNetworks) {
  // A station entry is twelve bytes and a network entry thirteen, the last two being a
  // little-endian offset. The answer is a station count, the stations, a network count and then
  // the networks.
  const Bytes sta = {0, 0x1F, 0x84, 1, 2, 3, /*TEI*/ 5, /*same*/ 1, /*SNID*/ 7, /*cap*/ 2, /*sig*/ 9, /*ble*/ 11};
  const Bytes nw = {1, 2, 3, 4, 5, 6, 7, /*SNID*/ 8, /*hybrid*/ 1, /*slots*/ 2, /*coord*/ 3, 0x34, 0x12};
  Confirm(n3::CC_DISCOVER_LIST, Cat({{1}, sta, {1}, nw}));
  tS_CC_DISCOVER_LIST_Result r = Filled<tS_CC_DISCOVER_LIST_Result>();
  Exec_CC_DISCOVER_LIST(&r);
  ASSERT_EQ(r.status, 1u);
  ASSERT_EQ(r.cnf.NumStations, 1);
  const ts_CC_STA_INFO& s = r.cnf.Stations[0];
  EXPECT_EQ((Bytes{s.MACAddr, s.MACAddr + 6}), (Bytes{0, 0x1F, 0x84, 1, 2, 3}));
  EXPECT_EQ((Bytes{s.TEI, s.SameNetwork, s.SNID, s.CCoCapability, s.SignalLevel, s.AverageBLE}),
            (Bytes{5, 1, 7, 2, 9, 11}));
  ASSERT_EQ(r.cnf.NumNetworks, 1);
  const ts_CC_NW_INFO& w = r.cnf.Networks[0];
  EXPECT_EQ(w.NID[6], 7);
  EXPECT_EQ((Bytes{w.SNID, w.HybridMode, w.NumBcnSlots, w.CoordinatingStatus}), (Bytes{8, 1, 2, 3}));
  EXPECT_EQ(w.Offset, 0x1234);
  Free_CC_DISCOVER_LIST_CNF(&r.cnf);
  EXPECT_EQ(r.cnf.Stations, nullptr);
  EXPECT_EQ(r.cnf.Networks, nullptr);

  // Stations present, network count missing: rejected, nothing kept.
  Confirm(n3::CC_DISCOVER_LIST, Cat({{1}, sta}));
  // Refilled with 0xA5, so the null Stations checked below shows the executor wrote it while
  // rejecting.
  r = Filled<tS_CC_DISCOVER_LIST_Result>();
  Exec_CC_DISCOVER_LIST(&r);
  EXPECT_EQ(r.status, 3u);
  EXPECT_EQ(r.cnf.Stations, nullptr);
  Free_CC_DISCOVER_LIST_CNF(&r.cnf);
}

// Each entry is a six-byte MAC address ending in the tag, the bytes 0x06 and 0x07, each text
// behind its own one-byte length, and then 0x0A.
Bytes NewSta(uint8_t tag, const std::string& t1, const std::string& t2) {
  Bytes e = {0, 0x1F, 0x84, 0, 0, tag, 0x06, 0x07, static_cast<uint8_t>(t1.size())};
  e.insert(e.end(), t1.begin(), t1.end());
  e.push_back(static_cast<uint8_t>(t2.size()));
  e.insert(e.end(), t2.begin(), t2.end());
  e.push_back(0x0A);
  return e;
}

TEST_F(ExecutorTest, GetNewStaVariableEntries) {
  // 64 characters fill the text buffer with no room for a terminator, so the second entry is
  // compared as a 64-byte string instead of with EXPECT_STREQ.
  const std::string longest(64, 'x');
  Confirm(n3::APCM_GET_NEWSTA, Cat({{2}, NewSta(1, "kitchen", ""), NewSta(2, longest, "ab")}));
  tS_APCM_GET_NEWSTA_Result r = Filled<tS_APCM_GET_NEWSTA_Result>();
  Exec_APCM_GET_NEWSTA(&r);
  ASSERT_EQ(r.status, 1u);
  ASSERT_EQ(r.cnf.NumSTAs, 2);
  const ts_NewSTA* a = r.cnf.NewSTA;
  EXPECT_EQ(a->MACAddr[5], 1);
  EXPECT_EQ(a->Byte6, 0x06);
  EXPECT_EQ(a->Byte7, 0x07u);
  EXPECT_STREQ(reinterpret_cast<const char*>(a->Text1), "kitchen");
  EXPECT_EQ(Bytes(a->Text1 + 7, a->Text1 + 64), Bytes(57, 0)) << "buffer zero-filled";
  EXPECT_EQ(Bytes(a->Text2, a->Text2 + 64), Bytes(64, 0));
  EXPECT_EQ(a->ByteLast, 0x0Au);
  const ts_NewSTA* b = a->next;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->Text1), 64), longest);
  EXPECT_STREQ(reinterpret_cast<const char*>(b->Text2), "ab");
  EXPECT_EQ(b->next, nullptr);
  Free_APCM_GET_NEWSTA_CNF(&r.cnf);
  EXPECT_EQ(r.cnf.NumSTAs, 0);
}

TEST_F(ExecutorTest, GetNewStaTextLongerThanItsBufferIsRejected) {
  // The first entry is already decoded when the second one fails.
  for (const Bytes& cnf : {Cat({{2}, NewSta(1, "a", "b"), NewSta(2, "c", std::string(65, 'y'))}),
                           Cat({{1}, NewSta(1, std::string(200, 'z'), "")}), Bytes{}}) {
    // Three answers are rejected: a 65-byte text in the second entry, a 200-byte text in the only
    // entry, and an empty answer.
    Confirm(n3::APCM_GET_NEWSTA, cnf);
    tS_APCM_GET_NEWSTA_Result r = Filled<tS_APCM_GET_NEWSTA_Result>();
    // A copy of the filled record. After a failure the result must match it byte for byte, so
    // nothing decoded from an earlier entry stays in the result.
    const tS_APCM_GET_NEWSTA_CNF before = r.cnf;
    Exec_APCM_GET_NEWSTA(&r);
    EXPECT_EQ(r.status, 3u);
    EXPECT_EQ(std::memcmp(&before, &r.cnf, sizeof before), 0);
  }
}

TEST_F(ExecutorTest, BrgInfo) {
  struct Case {
    unsigned mmv;
    Bytes cnf;
    uint32_t status;
    uint8_t nbda;
  };
  // Flag 1, BTEI 9 and an address count of 2, followed by two six-byte MAC addresses, make 15
  // bytes.
  const Bytes two = {1, 9, 2, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2};
  // With flag 0, any bytes after it are ignored. With flag 1, one extra byte is rejected at MMV 1
  // and 0 but accepted at MMV 2. Being one byte short fails at MMV 2, and a missing count fails at
  // MMV 1.
  const Case cases[] = {
      {1, {0, 7, 9, 9}, 1, 0},  // not bridging: whatever follows is ignored
      {1, two, 1, 2},
      {1, Cat({two, {0}}), 3, 0},
      {0, Cat({two, {0}}), 3, 0},
      {2, Cat({two, {0}}), 1, 2},
      {2, Bytes(two.begin(), two.end() - 1), 3, 0},
      {1, {1, 9}, 3, 0},
  };
  for (const Case& k : cases) {
    ravlink_set_mmv(k.mmv);
    Confirm(n3::APCM_BRG_INFO, k.cnf);
    tS_APCM_BRG_INFO_Result r = Filled<tS_APCM_BRG_INFO_Result>();
    Exec_APCM_BRG_INFO(&r);
    ASSERT_EQ(r.status, k.status) << "MMV " << k.mmv << ", " << k.cnf.size() << " bytes";
    // Rejected cases stop here because the later checks read decoded fields.
    if (r.status != 1) continue;
    EXPECT_EQ(r.cnf.BSF, k.cnf[0]);
    EXPECT_EQ(r.cnf.NBDA, k.nbda);
    if (k.nbda == 0) {
      EXPECT_EQ(r.cnf.BDA, nullptr);
      EXPECT_EQ(r.cnf.BTEI, 0xA5) << "BTEI is written only for a bridging station";
    } else {
      // For a bridging station the second byte becomes BTEI.
      EXPECT_EQ(r.cnf.BTEI, 9);
      EXPECT_EQ(r.cnf.BDA->MACAddr[0], 1);
      EXPECT_EQ(r.cnf.BDA->next->MACAddr[5], 2);
      EXPECT_EQ(r.cnf.BDA->next->next, nullptr);
    }
    Free_APCM_BRG_INFO_CNF(&r.cnf);
    // Release resets the address count to zero.
    EXPECT_EQ(r.cnf.NBDA, 0);
  }
}

// An AV block of 15 bytes: AutoConnect 1 and TwoSymFC 7 at offset 6, then MaxFL_AV 0x34 0x12 read
// as 0x1234, four single bytes, and ImplVer 0x78 0x56 read as 0x5678.
Bytes AvBlock() { return {1, 2, 3, 4, 5, 6, 7, 0x34, 0x12, 8, 9, 10, 11, 0x78, 0x56}; }
// An MX block of 13 bytes: MaxFL_AV 0xCD 0xAB reads as 0xABCD, while the ImplVer bytes 0x02 0x01
// are expected as 0x0102.
Bytes MxBlock() { return {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0xCD, 0xAB, 0x2A, 0x2B, 0x02, 0x01}; }
const Bytes kMac = {0x00, 0x1F, 0x84, 0x01, 0x02, 0x03};
// Sent low byte first, these decode to the OUI 0x001F84.
const Bytes kOui = {0x84, 0x1F, 0x00};

// The first byte picks the layout. 0 brings the AV version and AV block, 1 the MX version and MX
// block, and 2 both versions and both blocks, AV first. 5 brings neither, but the MAC address and
// OUI are still read.
TEST_F(ExecutorTest, StaCapBlocksFollowBandCapability) {
  // MX only: no HPAVVersion, so the MAC address starts at offset 2.
  Confirm(n3::APCM_STA_CAP, Cat({{1, 0x0B}, kMac, kOui, MxBlock()}));
  tS_APCM_STA_CAP_Result r = Filled<tS_APCM_STA_CAP_Result>();
  // A snapshot of the filled AV block, used to show that an MX-only answer leaves it untouched.
  const tS_APCM_STA_CAP_AV_BLOCK untouched_av = r.AV;
  Exec_APCM_STA_CAP(&r);
  ASSERT_EQ(r.status, 1u);
  EXPECT_EQ(r.BandCapability, 1u);
  EXPECT_EQ(r.MXVersion, 0x0B);
  EXPECT_EQ(r.HPAVVersion, 0xA5);
  EXPECT_EQ(Bytes(r.MACAddr, r.MACAddr + 6), kMac);
  EXPECT_EQ(r.OUI, 0x001F84u);
  EXPECT_EQ(std::memcmp(&r.AV, &untouched_av, sizeof r.AV), 0);
  EXPECT_EQ(r.MX.AutoConnect, 0x21);
  EXPECT_EQ(r.MX.CCoCapability, 0x23u);
  EXPECT_EQ(r.MX.MaxFL_AV, 0xABCD);
  EXPECT_EQ(r.MX.RegulatoryCap, 0x2A);
  EXPECT_EQ(r.MX.BidirectionalBursting, 0x2B);
  EXPECT_EQ(r.MX.ImplVer, 0x0102);

  // Both: AV version, MX version, MAC, OUI, AV block, MX block.
  Confirm(n3::APCM_STA_CAP, Cat({{2, 0x0A, 0x0B}, kMac, kOui, AvBlock(), MxBlock()}));
  r = Filled<tS_APCM_STA_CAP_Result>();
  Exec_APCM_STA_CAP(&r);
  ASSERT_EQ(r.status, 1u);
  EXPECT_EQ(r.HPAVVersion, 0x0A);
  EXPECT_EQ(r.MXVersion, 0x0B);
  EXPECT_EQ(r.AV.AutoConnect, 1);
  EXPECT_EQ(r.AV.TwoSymFC, 7);
  EXPECT_EQ(r.AV.MaxFL_AV, 0x1234);
  EXPECT_EQ(r.AV.Homeplug_1_1_Cap, 8);
  EXPECT_EQ(r.AV.Homeplug_1_0_Interop, 9);
  EXPECT_EQ(r.AV.RegulatoryCap, 10);
  EXPECT_EQ(r.AV.BidirectionalBursting, 11);
  EXPECT_EQ(r.AV.ImplVer, 0x5678);
  EXPECT_EQ(r.MX.ImplVer, 0x0102);

  // AV only, and an unknown band with neither block.
  Confirm(n3::APCM_STA_CAP, Cat({{0, 0x0A}, kMac, kOui, AvBlock()}));
  r = Filled<tS_APCM_STA_CAP_Result>();
  Exec_APCM_STA_CAP(&r);
  ASSERT_EQ(r.status, 1u);
  EXPECT_EQ(r.MXVersion, 0xA5);
  EXPECT_EQ(r.AV.ImplVer, 0x5678);
  EXPECT_EQ(r.MX.ImplVer, 0xA5A5);

  Confirm(n3::APCM_STA_CAP, Cat({{5}, kMac, kOui}));
  r = Filled<tS_APCM_STA_CAP_Result>();
  Exec_APCM_STA_CAP(&r);
  ASSERT_EQ(r.status, 1u);
  EXPECT_EQ(Bytes(r.MACAddr, r.MACAddr + 6), kMac);
  EXPECT_EQ(r.AV.ImplVer, 0xA5A5);
}

TEST_F(ExecutorTest, StaCapTracesItsFieldsWithTheirLabels) {
  // Declared static so the captureless lambda passed as the sink can reach it.
  static std::vector<std::string> lines;
  lines.clear();
  set_trace_sink([](const char* l) { lines.emplace_back(l); });
  Confirm(n3::APCM_STA_CAP, Cat({{1, 0x0B}, kMac, kOui, MxBlock()}));
  tS_APCM_STA_CAP_Result r;
  Exec_APCM_STA_CAP(&r);
  set_trace_sink(nullptr);
  const auto has = [](const std::string& s) {
    for (const std::string& l : lines)
      if (l.find(s) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("CAPABILITIES"));
  EXPECT_TRUE(has("BandCapability: 01"));
  EXPECT_TRUE(has("MXVersion: 0b"));
  // Fields are printed in lowercase hex without leading zeros, so 0x001F84 appears as 1f84.
  EXPECT_TRUE(has("OUI: 1f84"));
  EXPECT_TRUE(has("MaxFL_AV: abcd"));
  // An MX-only answer carries no HPAV version, so none is traced.
  EXPECT_FALSE(has("HPAVVersion"));
}

// Six words, K entries, a word, L bytes, then the optional groups.
Bytes StaInfo(uint8_t k, uint8_t len, Bytes tail) {
  // StaInfo(2, 3, {}) comes to 24 + 1 + 2 × 5 + 4 + 1 + 3 = 43 bytes, and the words and entry
  // values are little-endian.
  Bytes b;
  for (uint8_t i = 0; i < 6; ++i) b.insert(b.end(), {static_cast<uint8_t>(i + 1), 0, 0, 0});
  b.push_back(k);
  for (uint8_t i = 0; i < k; ++i) b.insert(b.end(), {static_cast<uint8_t>(0x40 + i), 0x78, 0x56, 0x34, 0x12});
  b.insert(b.end(), {0xEF, 0xBE, 0xAD, 0xDE, len});
  for (uint8_t i = 0; i < len; ++i) b.push_back(static_cast<uint8_t>(0x80 + i));
  return Cat({b, tail});
}

TEST_F(ExecutorTest, StaInfoOptionalGroupsAreReadOnlyWhenPresentInFull) {
  const Bytes two = {1, 0, 0, 0, 2, 0, 0, 0};
  const Bytes third = {3, 0, 0, 0};
  struct Case {
    Bytes tail;
    std::vector<unsigned int> ext;
    Bytes flags;
  };
  // Trailing bytes are mapped by size: 2 give the flag pair, 8 the first two Ext words, 10 both,
  // 12 all three words, and 14 three words plus the flags. Sizes in between use the largest fit,
  // so 7 reads only the flags 1 and 0, and 13 reads three words with zero flags. Absent fields
  // read zero, not the 0xA5 fill.
  const Case cases[] = {
      {{}, {0, 0, 0}, {0, 0}},
      {{0xA, 0xB}, {0, 0, 0}, {0xA, 0xB}},                       // R = Q
      {{1, 0, 0, 0, 2, 0, 0}, {0, 0, 0}, {1, 0}},                // 7 bytes: only the two bytes
      {two, {1, 2, 0}, {0, 0}},
      {Cat({two, {0xA, 0xB}}), {1, 2, 0}, {0xA, 0xB}},           // R = Q + 8
      {Cat({two, {0xA, 0xB, 0xC}}), {1, 2, 0}, {0xA, 0xB}},
      {Cat({two, third}), {1, 2, 3}, {0, 0}},
      {Cat({two, third, {0xA}}), {1, 2, 3}, {0, 0}},
      {Cat({two, third, {0xA, 0xB}}), {1, 2, 3}, {0xA, 0xB}},    // R = Q + 12
  };
  for (const Case& k : cases) {
    Confirm(n3::APSTA_INFO, StaInfo(2, 3, k.tail));
    tS_APSTA_INFO_Result r = Filled<tS_APSTA_INFO_Result>();
    Exec_APSTA_INFO(&r);
    ASSERT_EQ(r.status, 1u) << k.tail.size() << " trailing bytes";
    const tS_APSTA_INFO_CNF& v = r.cnf;
    EXPECT_EQ(std::vector<unsigned int>(v.Info, v.Info + 6), (std::vector<unsigned int>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(v.NumEntries, 2);
    EXPECT_EQ(v.Entries->Id, 0x40);
    EXPECT_EQ(v.Entries->Value, 0x12345678u);
    EXPECT_EQ(v.Entries->next->Id, 0x41);
    EXPECT_EQ(v.Entries->next->next, nullptr);
    EXPECT_EQ(v.Info6, 0xDEADBEEFu);
    ASSERT_EQ(v.DataLen, 3);
    EXPECT_EQ(Bytes(v.Data, v.Data + 3), (Bytes{0x80, 0x81, 0x82}));
    EXPECT_EQ(std::vector<unsigned int>(v.Ext, v.Ext + 3), k.ext) << k.tail.size() << " trailing bytes";
    EXPECT_EQ(Bytes(v.Tail, v.Tail + 2), k.flags) << k.tail.size() << " trailing bytes";
    Free_APSTA_INFO_CNF(&r.cnf);
    EXPECT_EQ(r.cnf.NumEntries, 0);
    EXPECT_EQ(r.cnf.Data, nullptr);
  }
}

TEST_F(ExecutorTest, StaInfoRejectsShortConfirmations) {
  const Bytes full = StaInfo(2, 3, {});
  // These all fail: 0 bytes, 25 (six words and the count but no entry), 26 (one byte into the
  // first entry) and 42 (one data byte short).
  for (size_t n : {size_t(0), size_t(25), size_t(26), full.size() - 1}) {
    Confirm(n3::APSTA_INFO, Bytes(full.begin(), full.begin() + n));
    tS_APSTA_INFO_Result r = Filled<tS_APSTA_INFO_Result>();
    Exec_APSTA_INFO(&r);
    EXPECT_EQ(r.status, 3u) << n << " bytes";
  }
  // No entries and no bytes: no list, no array.
  Confirm(n3::APSTA_INFO, StaInfo(0, 0, {}));
  tS_APSTA_INFO_Result r = Filled<tS_APSTA_INFO_Result>();
  Exec_APSTA_INFO(&r);
  ASSERT_EQ(r.status, 1u);
  // Both pointers held 0xA5 before the call and are written as null.
  EXPECT_EQ(r.cnf.Entries, nullptr);
  EXPECT_EQ(r.cnf.Data, nullptr);
  Free_APSTA_INFO_CNF(&r.cnf);
}

TEST_F(ExecutorTest, StaGetStatus) {
  struct Case {
    unsigned mmv;
    Bytes cnf;
    uint32_t status;
  };
  // After the count, each entry is an id and two flag bytes. At MMV 1 a lone zero count is enough,
  // but MMV 2 needs at least four bytes.
  const Case cases[] = {
      {1, {2, 7, 0, 1, 8, 1, 0}, 1},
      {1, {0}, 1},
      {2, {0}, 3},                    // shorter than 4 bytes at MMV 2
      {2, {1, 7, 0, 1}, 1},
      {1, {1, 7, 2, 0}, 3},           // first flag neither 0 nor 1
      {1, {1, 7, 0, 5}, 3},           // second flag neither 0 nor 1
      {1, {3, 1, 0, 0, 2, 0, 0, 3, 0, 0}, 3},  // more entries than the record holds
  };
  for (const Case& k : cases) {
    ravlink_set_mmv(k.mmv);
    Confirm(n3::APFW_STA_GET_STATUS, k.cnf);
    tS_APFW_STA_GET_STATUS_Result r = Filled<tS_APFW_STA_GET_STATUS_Result>();
    Exec_APFW_STA_GET_STATUS(&r);
    EXPECT_EQ(r.status, k.status) << "MMV " << k.mmv << ", " << k.cnf.size() << " bytes";
    if (r.status == 1) {
      // The count byte becomes NumEntries.
      EXPECT_EQ(r.NumEntries, k.cnf[0]);
    }
  }
  // Set explicitly so the check below does not depend on the last table row.
  ravlink_set_mmv(1);
  Confirm(n3::APFW_STA_GET_STATUS, {2, 7, 0, 1, 8, 1, 0});
  tS_APFW_STA_GET_STATUS_Result r = Filled<tS_APFW_STA_GET_STATUS_Result>();
  Exec_APFW_STA_GET_STATUS(&r);
  EXPECT_EQ(r.Id[0], 7u);
  EXPECT_EQ(r.Id[1], 8u);
  // Wire 0 reads as 1 and wire 1 as 0.
  EXPECT_EQ((Bytes{r.Flag1[0], r.Flag2[0], r.Flag1[1], r.Flag2[1]}), (Bytes{1, 0, 0, 1}));
}

TEST_F(ExecutorTest, NullResultIsAnAssertionEvenWhereNothingIsDecoded) {
  // Each EXPECT_EXIT runs its statement in a child process and expects exit code 1 with any
  // output. APFW_TEI_RESTART has nothing to decode and Free_APSTA_INFO_CNF only releases, yet a
  // null record still ends the process.
  EXPECT_EXIT(Exec_APCM_NW_INFO(0, 1, nullptr), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Exec_APFW_TEI_RESTART(0, nullptr), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Free_APSTA_INFO_CNF(nullptr), ::testing::ExitedWithCode(1), "");
}

}  // namespace
