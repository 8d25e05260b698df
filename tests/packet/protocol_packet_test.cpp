// SPDX-License-Identifier: BSD-3-Clause
#include "core/packet/protocol_packet.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/wire/catalogue.h"

namespace {

// Copies the stream's live bytes into a vector so that EXPECT_EQ can compare them and print them
// on failure.
std::vector<unsigned char> bytes(const TOctetStream& s) { return s.bytes(); }

// A request packet takes its time-out and attempts from the catalogue row.
TEST(TxPacket, TimeoutsAndRetriesFromTheCatalogue) {
  // For every type listed, whatever values the catalogue holds for it, the catalogue lookup, the
  // free function and a freshly built TTxPacket must give the same time-out and attempt count.
  const uint16_t mmtypes[] = {0xA010, 0xA018, 0xA050, 0xA058, 0xA07C, 0xA088,
                              0xA028, 0x0014, 0xA06F, 0xA042, 0x1234};
  for (uint16_t mmtype : mmtypes) {
    // Failures carry the type being checked, printed in decimal.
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
  // A 16-bit push_back writes the low byte first (0x34, then 0x12), and push_front puts 0xAB ahead
  // of both. The second argument of toTU16 picks the byte order: with 1, bytes 34 12 read as
  // 0x1234; with 0, they read as 0x3412.
  EXPECT_EQ(bytes(s), (std::vector<unsigned char>{0xAB, 0x34, 0x12}));
  EXPECT_EQ(s.toTU16(1, 1), 0x1234);
  EXPECT_EQ(s.toTU16(1, 0), 0x3412);

  TOctetStream w;
  w.push_back(0x04030201u);
  w.push_front(static_cast<unsigned short>(0xBEEF));
  // The 32-bit value goes in low byte first as 01 02 03 04. Pushing 0xBEEF at the front adds EF BE
  // as one block, in that order, not byte by byte reversed.
  EXPECT_EQ(bytes(w), (std::vector<unsigned char>{0xEF, 0xBE, 0x01, 0x02, 0x03, 0x04}));
}

TEST(OctetStream, MultiByteReaders) {
  const unsigned char oui[] = {0x00, 0x1F, 0x84};
  // With 0 the three bytes are read high byte first, so 00 1F 84 gives 0x001F84.
  EXPECT_EQ(TOctetStream(oui, 3).toTU24(0, 0), 0x001F84u);
  const unsigned char v[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  TOctetStream s(v, 8);
  // toTU32(0, 1) reads bytes 1..4 low byte first. toTU32(4, 0) reads bytes 5..8 high byte first.
  EXPECT_EQ(s.toTU32(0, 1), 0x04030201u);
  EXPECT_EQ(s.toTU32(4, 0), 0x05060708u);
  EXPECT_EQ(s.toT64(0, 1), 0x0807060504030201ull);
  EXPECT_EQ(s.toT64(0, 0), 0x0102030405060708ull);
}

TEST(OctetStream, PopFrontAndBack) {
  const unsigned char v[] = {1, 2, 3, 4, 5};
  TOctetStream s(v, 5);
  // Popping zero bytes returns an empty stream and leaves all five bytes in place.
  EXPECT_EQ(s.pop_front(0).size(), 0);
  EXPECT_EQ(s.size(), 5);
  // Pops remove bytes and return them in stream order. After taking 1, 2 from the front and 5 from
  // the back, 3, 4 remain.
  EXPECT_EQ(bytes(s.pop_front(2)), (std::vector<unsigned char>{1, 2}));
  EXPECT_EQ(bytes(s.pop_back(1)), (std::vector<unsigned char>{5}));
  EXPECT_EQ(bytes(s), (std::vector<unsigned char>{3, 4}));
  EXPECT_EQ(bytes(s.pop_front(s.size())), (std::vector<unsigned char>{3, 4}));
  EXPECT_EQ(s.size(), 0);
}

// Dropping at the front moves the start only; every reader, writer and copy
// sees the bytes from the new start on.
TEST(OctetStream, DropFrontThenUse) {
  // Each case gets a fresh stream with the first two bytes dropped, so its live bytes are 3, 4, 5,
  // 6.
  const unsigned char v[] = {1, 2, 3, 4, 5, 6};
  struct Case {
    const char* what;
    std::vector<unsigned char> (*use)(TOctetStream&);
    std::vector<unsigned char> expect;
  } const cases[] = {
      {"bytes", [](TOctetStream& s) { return s.bytes(); }, {3, 4, 5, 6}},
      {"copy", [](TOctetStream& s) { return TOctetStream(s).bytes(); }, {3, 4, 5, 6}},
      {"assigned",
       [](TOctetStream& s) {
         // Per the death test below, this constructor makes a stream of that many bytes. Assigning
         // must replace all nine with the four live bytes of s.
         TOctetStream t(static_cast<unsigned short>(9));
         t = s;
         return t.bytes();
       },
       {3, 4, 5, 6}},
      {"ptr and size",
       [](TOctetStream& s) { return std::vector<unsigned char>(s.ptr(0), s.ptr(0) + s.size()); },
       {3, 4, 5, 6}},
      {"index and readers",
       [](TOctetStream& s) {
         // Indexes count from the new start. s[0] is 3. toTU16(1, 1) reads 4, 5 as 0x0504, whose
         // high byte is 5. toTU24(0, 0) reads 3, 4, 5 as 0x030405, whose low byte is 5.
         return std::vector<unsigned char>{s[0], static_cast<unsigned char>(s.toTU16(1, 1) >> 8),
                                           static_cast<unsigned char>(s.toTU24(0, 0) & 0xFF)};
       },
       {3, 5, 5}},
      {"set",
       [](TOctetStream& s) {
         // The result shows the value 9 landing at index 0 of the live bytes, replacing the 3.
         s.set(9, 0);
         return s.bytes();
       },
       {9, 4, 5, 6}},
      {"push front and back",
       [](TOctetStream& s) {
         // The 7 lands directly before the 3; the dropped bytes 1, 2 do not come back.
         s.push_front(static_cast<unsigned char>(7));
         s.push_back(static_cast<unsigned char>(8));
         return s.bytes();
       },
       {7, 3, 4, 5, 6, 8}},
      {"push front stream",
       [](TOctetStream& s) {
         const unsigned char h[] = {0xA, 0xB};
         s.push_front(TOctetStream(h, 2));
         return s.bytes();
       },
       {0xA, 0xB, 3, 4, 5, 6}},
      {"appended to another",
       [](TOctetStream& s) {
         TOctetStream t;
         t.push_back(s);
         return t.bytes();
       },
       {3, 4, 5, 6}},
      {"pop front", [](TOctetStream& s) { return s.pop_front(2).bytes(); }, {3, 4}},
      {"pop back then rest",
       [](TOctetStream& s) {
         s.pop_back(1);
         return s.bytes();
       },
       {3, 4, 5}},
      {"dropped again",
       [](TOctetStream& s) {
         // Drops add up from the current start: taking three more from 3, 4, 5, 6 leaves only 6.
         s.drop_front(3);
         return s.bytes();
       },
       {6}},
      {"moved",
       [](TOctetStream& s) {
         // The moved-from stream must be left empty.
         TOctetStream t(std::move(s));
         EXPECT_EQ(s.size(), 0);
         return t.bytes();
       },
       {3, 4, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOctetStream s(v, sizeof v);
    s.drop_front(2);
    EXPECT_EQ(s.size(), 4);
    EXPECT_EQ(c.use(s), c.expect);
  }
  // Equality looks only at live bytes, so the dropped stream equals one built from 3, 4, 5, 6.
  TOctetStream a(v, sizeof v);
  a.drop_front(2);
  const unsigned char rest[] = {3, 4, 5, 6};
  EXPECT_TRUE(a == TOctetStream(rest, sizeof rest));
}

// Taking a header off copies nothing; a copy costs its live bytes only.
TEST(OctetStream, BytesCopied) {
  std::vector<unsigned char> v(1000, 0x5A);
  // BytesCopied is a running total shared by all streams, so each check compares the difference
  // from a saved reading.
  uint64_t before = TOctetStream::BytesCopied();
  TOctetStream s(v.data(), 1000);
  EXPECT_EQ(TOctetStream::BytesCopied() - before, 1000u);
  before = TOctetStream::BytesCopied();
  s.drop_front(200);
  EXPECT_EQ(TOctetStream::BytesCopied() - before, 0u);
  TOctetStream moved(std::move(s));
  EXPECT_EQ(TOctetStream::BytesCopied() - before, 0u);
  TOctetStream copy(moved);
  // 1000 bytes minus the 200 dropped leaves 800 live bytes, and only those are copied.
  EXPECT_EQ(TOctetStream::BytesCopied() - before, 800u);
}

TEST(OctetStream, FillFromBufferKeepsOrderAcrossCalls) {
  const unsigned char a[] = {1, 2};
  const unsigned char b[] = {3};
  TOctetStream s;
  // Each call appends after the bytes already held.
  s.fillfromBuffer(a, 2);
  s.fillfromBuffer(b, 1);
  EXPECT_EQ(bytes(s), (std::vector<unsigned char>{1, 2, 3}));
}

// The first two bytes pick the packet type: 88 E1 gives MTYPE_HPAV, and 89 12 or anything else
// gives MTYPE_QRVX. They are then taken off, leaving 01 02 in the stream. No MMTYPE is read, and
// MMV and Encrypted both report 1.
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

// The raw device's packet: the header is read once, when the frame is taken.
TEST(RxPacket, FromFrameReadsTheHeader) {
  // A header takes seven bytes: two of type, MMV, a two-byte MMTYPE read low byte first (5D A0 is
  // 0xA05D), then fmi and fmsn. The six-byte frame is one short, so it has no header.
  struct Case {
    std::vector<unsigned char> frame;
    bool has_header;
    unsigned short mtype, mmtype;
    unsigned char mmv, fmi, fmsn;
  } const cases[] = {
      {{0x89, 0x12, 0x02, 0x5D, 0xA0, 0x21, 0x07, 0x00, 0x1F, 0x84}, true, MTYPE_QRVX, 0xA05D, 2, 0x21, 7},
      {{0x88, 0xE1, 0x01, 0x14, 0x00, 0x00, 0x00}, true, MTYPE_HPAV, 0x0014, 1, 0, 0},
      {{0x89, 0x12, 0x01, 0x5D, 0xA0, 0x00}, false, MTYPE_QRVX, 0, 1, 0, 0},  // one byte short
      {{0x89, 0x12}, false, MTYPE_QRVX, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame.size());
    const TRxPacket p = TRxPacket::FromFrame(c.frame.data(), static_cast<unsigned short>(c.frame.size()));
    EXPECT_EQ(p.MTYPE(), c.mtype);
    EXPECT_EQ(p.HasHeader(), c.has_header);
    EXPECT_EQ(p.HasMMTYPE(), c.has_header);
    // The stream still starts at the MMV: the layer that owns the header
    // takes it off.
    EXPECT_EQ(bytes(p), std::vector<unsigned char>(c.frame.begin() + 2, c.frame.end()));
    // MMTYPE, MMV and the header fields are checked only where a header was read.
    if (!c.has_header) continue;
    EXPECT_EQ(p.MMTYPE(), c.mmtype);
    EXPECT_EQ(p.MMV(), c.mmv);
    EXPECT_EQ(p.Header().fmi, c.fmi);
    EXPECT_EQ(p.Header().fmsn, c.fmsn);
  }
}

// These are the exact time-outs in milliseconds and retry counts expected for each type, including
// two types not in the first list.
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
  // The copy must keep the time-out and retries that came from 0xA050, as well as the MMV that was
  // set after building.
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
  // The 0 set here has to survive assignment into a separately built packet.
  rx.Encrypted(0);
  TRxPacket assigned;
  assigned = rx;
  EXPECT_EQ(assigned.Encrypted(), 0);
}

// Contract violations end the process through the assertion log.
using OctetStreamDeathTest = ::testing::Test;

TEST_F(OctetStreamDeathTest, PreconditionsAreAssertions) {
  // Every call below reads past the two bytes this stream holds. Each runs in a child process and
  // must end it with exit code 1.
  TOctetStream s(static_cast<unsigned short>(2));
  EXPECT_EXIT(s[2], ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(s.pop_front(3), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(s.toTU16(1, 1), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(s.toTU32(0, 1), ::testing::ExitedWithCode(1), "");
  // A default-built packet has no MMTYPE, so asking for one must end the process the same way.
  TRxPacket p;
  EXPECT_EXIT(p.MMTYPE(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
