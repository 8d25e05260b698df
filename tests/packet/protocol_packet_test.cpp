#include "core/packet/protocol_packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/wire/catalogue.h"

namespace {

std::vector<unsigned char> bytes(const TOctetStream& s) { return s.bytes(); }

// A request packet takes its time-out and attempts from the catalogue row.
TEST(TxPacket, TimeoutsAndRetriesFromTheCatalogue) {
  const uint16_t mmtypes[] = {0xA010, 0xA018, 0xA050, 0xA058, 0xA07C, 0xA088,
                              0xA028, 0x0014, 0xA06F, 0xA042, 0x1234};
  for (uint16_t mmtype : mmtypes) {
    SCOPED_TRACE(mmtype);
    const wire::TimeoutAttempts t = wire::TimeoutFor(mmtype);
    const TimeoutRetries tr = timeout_and_retries_for(mmtype);
    EXPECT_EQ(tr.timeout_ms, t.timeout_ms);
    EXPECT_EQ(tr.retries, t.attempts);
    TTxPacket pkt(mmtype, MTYPE_QRVX);
    EXPECT_EQ(pkt.GetTIMEOUT(), t.timeout_ms);
    EXPECT_EQ(pkt.GetRetries(), t.attempts);
  }
}

TEST(OctetStream, PushOrderAndReaders) {
  TOctetStream s;
  s.push_back(static_cast<unsigned short>(0x1234));
  s.push_front(static_cast<unsigned char>(0xAB));
  EXPECT_EQ(bytes(s), (std::vector<unsigned char>{0xAB, 0x34, 0x12}));
  EXPECT_EQ(s.toTU16(1, 1), 0x1234);
  EXPECT_EQ(s.toTU16(1, 0), 0x3412);

  TOctetStream w;
  w.push_back(0x04030201u);
  w.push_front(static_cast<unsigned short>(0xBEEF));
  EXPECT_EQ(bytes(w), (std::vector<unsigned char>{0xEF, 0xBE, 0x01, 0x02, 0x03, 0x04}));
}

TEST(OctetStream, MultiByteReaders) {
  const unsigned char oui[] = {0x00, 0x1F, 0x84};
  EXPECT_EQ(TOctetStream(oui, 3).toTU24(0, 0), 0x001F84u);
  const unsigned char v[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  TOctetStream s(v, 8);
  EXPECT_EQ(s.toTU32(0, 1), 0x04030201u);
  EXPECT_EQ(s.toTU32(4, 0), 0x05060708u);
  EXPECT_EQ(s.toT64(0, 1), 0x0807060504030201ull);
  EXPECT_EQ(s.toT64(0, 0), 0x0102030405060708ull);
}

TEST(OctetStream, PopFrontAndBack) {
  const unsigned char v[] = {1, 2, 3, 4, 5};
  TOctetStream s(v, 5);
  EXPECT_EQ(s.pop_front(0).size(), 0);
  EXPECT_EQ(s.size(), 5);
  EXPECT_EQ(bytes(s.pop_front(2)), (std::vector<unsigned char>{1, 2}));
  EXPECT_EQ(bytes(s.pop_back(1)), (std::vector<unsigned char>{5}));
  EXPECT_EQ(bytes(s), (std::vector<unsigned char>{3, 4}));
  EXPECT_EQ(bytes(s.pop_front(s.size())), (std::vector<unsigned char>{3, 4}));
  EXPECT_EQ(s.size(), 0);
}

TEST(OctetStream, FillFromBufferKeepsOrderAcrossCalls) {
  const unsigned char a[] = {1, 2};
  const unsigned char b[] = {3};
  TOctetStream s;
  s.fillfromBuffer(a, 2);
  s.fillfromBuffer(b, 1);
  EXPECT_EQ(bytes(s), (std::vector<unsigned char>{1, 2, 3}));
}

TEST(ProtocolPacket, FromCapturedBytes) {
  struct Case {
    std::vector<unsigned char> frame;
    unsigned short mtype;
  } cases[] = {
      {{0x88, 0xE1, 0x01, 0x02}, MTYPE_HPAV},
      {{0x89, 0x12, 0x01, 0x02}, MTYPE_QRVX},
      {{0x08, 0x00, 0x01, 0x02}, MTYPE_QRVX},  // neither type: vendor
  };
  for (const Case& c : cases) {
    TRxPacket p(c.frame.data(), static_cast<unsigned short>(c.frame.size()));
    EXPECT_EQ(p.MTYPE(), c.mtype);
    EXPECT_EQ(bytes(p), (std::vector<unsigned char>{0x01, 0x02}));
    EXPECT_FALSE(p.HasMMTYPE());
    EXPECT_EQ(p.MMV(), 1);
    EXPECT_EQ(p.Encrypted(), 1);
  }
}

TEST(TxPacket, TimeoutAndRetriesTable) {
  struct Case {
    unsigned short mmtype, timeout, retries;
  } cases[] = {
      {0xA010, 8000, 2},  {0xA018, 8000, 2}, {0xA050, 300, 100}, {0xA058, 10000, 2},
      {0xA07C, 10000, 2}, {0xA088, 100, 2},  {0xA011, 200, 5},   {0xA05C, 200, 5},
  };
  for (const Case& c : cases) {
    TTxPacket p(c.mmtype, MTYPE_QRVX);
    EXPECT_EQ(p.GetTIMEOUT(), c.timeout) << std::hex << c.mmtype;
    EXPECT_EQ(p.GetRetries(), c.retries) << std::hex << c.mmtype;
  }
}

TEST(Packets, CopiesKeepTheirFields) {
  TTxPacket tx(0xA050, MTYPE_HPAV);
  tx.Add_Body(static_cast<unsigned char>(7));
  tx.MMV(2);
  TTxPacket copy = tx;
  EXPECT_EQ(copy.GetTIMEOUT(), 300);
  EXPECT_EQ(copy.GetRetries(), 100);
  EXPECT_EQ(copy.MMTYPE(), 0xA050);
  EXPECT_EQ(copy.MTYPE(), MTYPE_HPAV);
  EXPECT_EQ(copy.MMV(), 2);

  TRxPacket rx;
  rx.Encrypted(0);
  TRxPacket assigned;
  assigned = rx;
  EXPECT_EQ(assigned.Encrypted(), 0);
}

// Contract violations end the process through the assertion log.
using OctetStreamDeathTest = ::testing::Test;

TEST_F(OctetStreamDeathTest, PreconditionsAreAssertions) {
  TOctetStream s(static_cast<unsigned short>(2));
  EXPECT_EXIT(s[2], ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(s.pop_front(3), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(s.toTU16(1, 1), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(s.toTU32(0, 1), ::testing::ExitedWithCode(1), "");
  TRxPacket p;
  EXPECT_EXIT(p.MMTYPE(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
