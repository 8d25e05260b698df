// SPDX-License-Identifier: BSD-3-Clause
// Connection executors: CONN_ADD's result, the connection lists of
// CONN_INFO with their CSPECs, CONN_REL's result code.
#include <cstring>
#include <string>

#include "core/n3/n3_qos.h"
#include "n3/cspec_util.h"

namespace {

// Fills a result with 0xA5 so fields the executor leaves alone read as 0xA5A5A5A5 or 0xA5.
template <class R>
R Filled() {
  R r;
  std::memset(&r, 0xA5, sizeof r);
  return r;
}

// The confirmation types are each request's type plus one.
TEST(ConnPrimitivesTest, RequestTypes) {
  EXPECT_EQ(n3::APCM_CONN_ADD.cnf, 0xA005);
  EXPECT_EQ(n3::APCM_CONN_REL.cnf, 0xA009);
  EXPECT_EQ(n3::APCM_CONN_INFO.cnf, 0xA00D);
  EXPECT_EQ(n3::APCM_CONN_INFO.mtype, 0x8912);
}

class ConnAddTest : public ExecutorTest {
 protected:
  void SetUp() override {
    ExecutorTest::SetUp();
    // Version 1 rule set; CSPEC_LEN and CINFO blocks come from Init, no builder calls follow.
    Init_APCM_CONN_ADD_REQ(&cspec_, 1);
  }
  void TearDown() override {
    Free_APCM_CONN_ADD_REQ(&cspec_);
    ExecutorTest::TearDown();
  }
  tS_CSPEC cspec_{};
};

TEST_F(ConnAddTest, ResultCodeAndCid) {
  struct Case {
    Bytes cnf;
    uint32_t status;
    uint32_t code;
    uint32_t cid;  // 0xA5A5A5A5: not written
  };
  // A result code byte then, on success, a four-byte CID read least significant first: 01 02 03 04
  // gives 0x04030201. A sixth byte is ignored, a refusal (code 2) carries no CID, and a success
  // cut short or an empty answer yields status 3 with nothing written.
  const Case cases[] = {
      {{0x00, 0x01, 0x02, 0x03, 0x04}, 1, 0, 0x04030201},
      {{0x00, 0x01, 0x02, 0x03, 0x04, 0xEE}, 1, 0, 0x04030201},
      {{0x02}, 1, 2, 0xA5A5A5A5},  // a refusal carries no CID
      {{0x00, 0x01, 0x02, 0x03}, 3, 0xA5A5A5A5, 0xA5A5A5A5},
      {{}, 3, 0xA5A5A5A5, 0xA5A5A5A5},
  };
  for (const Case& k : cases) {
    Confirm(n3::APCM_CONN_ADD, k.cnf);
    auto r = Filled<tS_APCM_CONN_ADD_Result>();
    Exec_APCM_CONN_ADD(cspec_, &r);
    EXPECT_EQ(r.status, k.status) << k.cnf.size();
    EXPECT_EQ(r.cnf.ResultCode, k.code) << k.cnf.size();
    EXPECT_EQ(r.cnf.CID, k.cid) << k.cnf.size();
  }
}

// A CSPEC whose request would not fit a message is refused before sending.
TEST_F(ConnAddTest, OversizedCspecIsNotSent) {
  unsigned char big[255] = {};
  // Fills the CSPEC until the 16-bit CSPEC_LEN refuses more, then adds 255 IPv6 rules of 19 bytes
  // each, so the whole request cannot be sent.
  while (Add_QMP_Stream(QMP_JITTER_BOUND, 255, big, 0, &cspec_) == 1) {
  }
  const unsigned char ip6[16] = {};
  for (unsigned i = 0; i < 255; ++i) Add_ClassifierRule_IPv6(CR_IPV6_SA, ip6, 0, &cspec_);
  auto r = Filled<tS_APCM_CONN_ADD_Result>();
  Exec_APCM_CONN_ADD(cspec_, &r);
  EXPECT_EQ(r.status, 3u);
  // The executor stops before sending, so the fake station records no request.
  EXPECT_TRUE(station().sent.empty());
}

// A CSPEC built with the builders and its encoding, for use in
// confirmations.
struct Spec {
  // Each Spec owns its CSPEC and frees it in its destructor; wire is the encoding
  // Exec_APCM_CONN_ADD produced for it.
  tS_CSPEC cspec{};
  Bytes wire;
  explicit Spec(int variant) {
    // The low bit of variant picks rule-set version 0 or 1, and variant also shifts the numbers
    // and the MAC, so Spec(0) and Spec(1) differ.
    Init_APCM_CONN_ADD_REQ(&cspec, variant & 1);
    SetForwardConnectionInfo(2, 5, 1, 0, &cspec);
    Add_QMP_Number(QMP_AVERAGE_DATA_RATE, 0x1234 + variant, 0, &cspec);
    Add_QMP_Number(QMP_VENDOR_SPECIFIC, variant, 1, &cspec);
    Add_ClassifierRule_Number(CR_UDP_DP, 5000 + variant, 1, &cspec);
    const unsigned char mac[6] = {0, 0x1F, 0x84, 0, 0, static_cast<unsigned char>(variant)};
    Add_ClassifierRule_MACaddr(CR_ETH_SA, mac, 0, &cspec);
    wire = ConnAddRequest(cspec);
  }
  ~Spec() { Free_APCM_CONN_ADD_REQ(&cspec); }
};

class ConnInfoTest : public ExecutorTest {};

TEST_F(ConnInfoTest, AllConnsRecordsWithTheirCspecs) {
  const Spec a(0), b(1);
  // Count 2, then each record: Word0 least significant first, bytes 2 to 7, and the record's CSPEC
  // with its rule set.
  const Bytes cnf = Cat({{2},
                         {0x34, 0x12, 1, 2, 3, 4, 5, 0xF6},
                         a.wire,
                         {0x78, 0x56, 6, 7, 8, 9, 10, 0x0B},
                         b.wire});
  // Clears the requests the two Spec constructors sent, so sent.at(0) is this executor's request.
  station().Reset();
  Confirm(n3::APCM_CONN_INFO, cnf);
  auto r = Filled<tS_APCM_CONN_INFO_ALLCONNS_Result>();
  Exec_APCM_CONN_INFO_ALLCONNS(0, &r);
  ASSERT_EQ(r.status, 1u);
  // Selector 0 is sent as two zero bytes.
  EXPECT_EQ(station().sent.at(0).body, (Bytes{0x00, 0x00}));
  ASSERT_EQ(r.cnf.NumConn, 2);
  const st_ConnInfo* e = r.cnf.Conns;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Word0, 0x1234);
  EXPECT_EQ(e->Byte2, 1);
  EXPECT_EQ(e->Byte6, 5);
  EXPECT_EQ(e->Byte7, 0xF6u);
  EXPECT_EQ(Dump(e->CSPEC), Dump(a.cspec));
  ASSERT_NE(e->next, nullptr);
  EXPECT_EQ(e->next->Word0, 0x5678);
  EXPECT_EQ(Dump(e->next->CSPEC), Dump(b.cspec));
  EXPECT_EQ(e->next->next, nullptr);
  // Free empties the list and zeroes the count; the second call runs on that emptied record.
  Free_APCM_CONN_INFO_ALLCONNS(&r.cnf);
  EXPECT_EQ(r.cnf.NumConn, 0);
  EXPECT_EQ(r.cnf.Conns, nullptr);
  Free_APCM_CONN_INFO_ALLCONNS(&r.cnf);
}

TEST_F(ConnInfoTest, SelectorAbove1SendsNothing) {
  auto r = Filled<tS_APCM_CONN_INFO_ALLCONNS_Result>();
  // Selector 2 is refused before any request goes out.
  Exec_APCM_CONN_INFO_ALLCONNS(2, &r);
  EXPECT_EQ(r.status, 3u);
  EXPECT_TRUE(station().sent.empty());
}

TEST_F(ConnInfoTest, QosInfoRecordsWithTheirCspecs) {
  const Spec a(0), b(1);
  // QOSINFO records are a four-byte CID, least significant first, then the CSPEC with its rule
  // set.
  const Bytes cnf = Cat({{2}, {0x04, 0x03, 0x02, 0x01}, a.wire, {0xDD, 0xCC, 0xBB, 0xAA}, b.wire});
  station().Reset();
  Confirm(n3::APCM_CONN_INFO, cnf);
  auto r = Filled<tS_APCM_CONN_INFO_QOSINFO_Result>();
  Exec_APCM_CONN_INFO_QOSINFO(&r);
  ASSERT_EQ(r.status, 1u);
  EXPECT_EQ(station().sent.at(0).body, (Bytes{0x01}));
  ASSERT_EQ(r.cnf.NumConn, 2);
  EXPECT_EQ(r.cnf.Conns->CID, 0x01020304u);
  EXPECT_EQ(Dump(r.cnf.Conns->CSPEC), Dump(a.cspec));
  EXPECT_EQ(r.cnf.Conns->next->CID, 0xAABBCCDDu);
  EXPECT_EQ(Dump(r.cnf.Conns->next->CSPEC), Dump(b.cspec));
  Free_APCM_CONN_INFO_QOSINFO(&r.cnf);
  EXPECT_EQ(r.cnf.Conns, nullptr);
}

// A count of 0 is a valid confirmation with a null list.
TEST_F(ConnInfoTest, NoConnectionsIsAnEmptyList) {
  Confirm(n3::APCM_CONN_INFO, {0});
  auto r = Filled<tS_APCM_CONN_INFO_QOSINFO_Result>();
  Exec_APCM_CONN_INFO_QOSINFO(&r);
  ASSERT_EQ(r.status, 1u);
  EXPECT_EQ(r.cnf.NumConn, 0);
  EXPECT_EQ(r.cnf.Conns, nullptr);
}

// Cut anywhere, two records deep: status 3, the record untouched, and
// whatever was decoded before the cut released (the leak checker judges).
TEST_F(ConnInfoTest, EveryCutIsStatus3) {
  const Spec a(0), b(1);
  const Bytes all = Cat({{2}, {0x34, 0x12, 1, 2, 3, 4, 5, 6}, a.wire, {0x78, 0x56, 6, 7, 8, 9, 10, 11}, b.wire});
  const Bytes qos = Cat({{2}, {1, 2, 3, 4}, a.wire, {5, 6, 7, 8}, b.wire});
  // Every prefix of the full confirmation, from empty to one byte short, must give status 3 with
  // NumConn still 0xA5.
  for (size_t n = 0; n < all.size(); ++n) {
    Confirm(n3::APCM_CONN_INFO, Bytes(all.begin(), all.begin() + n));
    auto r = Filled<tS_APCM_CONN_INFO_ALLCONNS_Result>();
    Exec_APCM_CONN_INFO_ALLCONNS(1, &r);
    EXPECT_EQ(r.status, 3u) << n;
    EXPECT_EQ(r.cnf.NumConn, 0xA5) << n;
  }
  for (size_t n = 0; n < qos.size(); ++n) {
    Confirm(n3::APCM_CONN_INFO, Bytes(qos.begin(), qos.begin() + n));
    auto r = Filled<tS_APCM_CONN_INFO_QOSINFO_Result>();
    Exec_APCM_CONN_INFO_QOSINFO(&r);
    EXPECT_EQ(r.status, 3u) << n;
    EXPECT_EQ(r.cnf.NumConn, 0xA5) << n;
  }
}

// A bad vendor QMP in the second record rejects the whole confirmation.
TEST_F(ConnInfoTest, VendorQmpWithoutOuiIsStatus3) {
  const Spec a(0);
  // Its vendor QMP has 1F 85 after the leading 00, not 1F 84, so decoding the second record fails
  // after the first succeeded.
  const Bytes bad = {0x0C, 0x00, 0x00, 0x00, 0x00, 0x06, 0x0F, 0x00, 0x1F, 0x85, 0x01, 0x00, 0x12, 0x00, 0x00};
  Confirm(n3::APCM_CONN_INFO, Cat({{2}, {1, 2, 3, 4}, a.wire, {5, 6, 7, 8}, bad}));
  auto r = Filled<tS_APCM_CONN_INFO_QOSINFO_Result>();
  Exec_APCM_CONN_INFO_QOSINFO(&r);
  EXPECT_EQ(r.status, 3u);
}

TEST_F(ExecutorTest, ConnRelResultCodeByMmv) {
  struct Case {
    unsigned mmv;
    Bytes cnf;
    uint32_t status;
    uint32_t code;
  };
  // At MMV 1 the reply must be exactly one byte and codes above 1 are rejected; at MMV 2 trailing
  // bytes are allowed; an empty reply, and the two-byte one at MMV 0, give status 3 with
  // ResultCode untouched.
  const Case cases[] = {
      {1, {0x00}, 1, 0},          {1, {0x01}, 1, 1},
      {1, {0x02}, 3, 0xA5A5A5A5}, {1, {0x00, 0x00}, 3, 0xA5A5A5A5},
      {2, {0x01, 0xEE}, 1, 1},    {2, {}, 3, 0xA5A5A5A5},
      {0, {0x00, 0x00}, 3, 0xA5A5A5A5},
  };
  for (const Case& k : cases) {
    ravlink_set_mmv(k.mmv);
    Confirm(n3::APCM_CONN_REL, k.cnf);
    auto r = Filled<tS_APCM_CONN_REL_Result>();
    Exec_APCM_CONN_REL(7, &r);
    EXPECT_EQ(r.status, k.status) << "MMV " << k.mmv << ", " << k.cnf.size() << " bytes";
    EXPECT_EQ(r.ResultCode, k.code) << "MMV " << k.mmv << ", " << k.cnf.size() << " bytes";
  }
}

}  // namespace
