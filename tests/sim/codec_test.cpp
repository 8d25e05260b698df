// SPDX-License-Identifier: BSD-3-Clause
#include "sim/sim_codec.h"

#include <gtest/gtest.h>

#include <random>

#include "sim/sim_test_util.h"

namespace {

using sim::Bytes;

// Parses a hex literal into bytes; spaces are allowed, as the golden strings show. A bad literal
// fails the test through EXPECT but still returns whatever was parsed.
Bytes H(const char* hex) {
  Bytes b;
  EXPECT_TRUE(sim::ParseHex(hex, b)) << hex;
  return b;
}

// NIST SP 800-38A, F.2.1 / F.2.2 (CBC-AES128), first two blocks.
TEST(SimCipher, AesCbcMatchesNistVector) {
  const Bytes key = H("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes iv = H("000102030405060708090a0b0c0d0e0f");
  const Bytes plain = H("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  const Bytes cipher = H("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");
  sim::VendorCipher c(key.data());
  Bytes data = plain;
  ASSERT_TRUE(c.Encrypt(iv.data(), data));
  EXPECT_EQ(data, cipher);
  ASSERT_TRUE(c.Decrypt(iv.data(), data));
  EXPECT_EQ(data, plain);
  // 17 bytes is not a whole number of 16-byte AES blocks, so Encrypt refuses it.
  Bytes partial(17, 0);
  EXPECT_FALSE(c.Encrypt(iv.data(), partial));
}

TEST(SimCipher, KeyIsDerivedFromTheDevicePassword) {
  // Each password must give a 16-byte key equal to the one simtest::KeyFromPassword computes for
  // it.
  for (const char* pw : {"Pqrbgo fwavps fcjl tgoqzk qlceof mx xss azdx node", "HomePlugAV", ""}) {
    sim::VendorCipher c(pw);
    EXPECT_EQ(Bytes(c.key(), c.key() + 16), simtest::KeyFromPassword(pw)) << pw;
  }
}

// Framing at MMV 1: 16-bit length, id, body, CRC-32 LE, 16..31 padding bytes.
TEST(SimFraming, Mmv1GoldenLayout) {
  // A fixed seed keeps the random padding the same on every run.
  std::mt19937_64 rng(3);
  // CRC-32 of "123456789" is CBF43926 (the standard check value): id '1', body "23456789".
  Bytes f = sim::FrameMmv1('1', Bytes{'2', '3', '4', '5', '6', '7', '8', '9'}, rng);
  ASSERT_EQ(f.size(), 32u);  // L = 9, L + 6 = 15, 17 padding bytes
  // The first 15 bytes are the little-endian length 9, the id byte and the body, then the CRC in
  // little-endian order; the padding that follows is random.
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 15), H("0900313233343536373839 2639F4CB"));

  struct Case {
    size_t body;
    size_t total;
  } cases[] = {{10, 48}, {9, 32}, {0, 32}, {25, 48}, {26, 64}};
  for (const Case& c : cases) {
    Bytes g = sim::FrameMmv1(7, Bytes(c.body, 0x55), rng);
    EXPECT_EQ(g.size(), c.total) << c.body;
    size_t pad = g.size() - (c.body + 7);
    EXPECT_GE(pad, 16u);
    EXPECT_LE(pad, 31u);
    sim::Unframed u = sim::UnframeMmv1(g);
    EXPECT_EQ(u.result, sim::UnframeResult::kOk);
    EXPECT_EQ(u.msg_id, 7);
    EXPECT_EQ(u.body, Bytes(c.body, 0x55));
  }
}

TEST(SimFraming, Mmv1RejectsBrokenFraming) {
  std::mt19937_64 rng(4);
  const Bytes good = sim::FrameMmv1(9, Bytes(10, 1), rng);  // 48 bytes, L = 11
  struct Case {
    const char* what;
    Bytes data;
    sim::UnframeResult want;
  } cases[] = {
      {"one byte", Bytes{1}, sim::UnframeResult::kTooShort},
      {"length 0", [&] { Bytes b = good; b[0] = 0; b[1] = 0; return b; }(), sim::UnframeResult::kBadLength},
      {"length past end", [&] { Bytes b = good; b[0] = 43; return b; }(), sim::UnframeResult::kBadLength},
      {"padding 15", [&] { Bytes b = good; b[0] = 27; return b; }(), sim::UnframeResult::kBadPadding},
      {"padding 32", [&] { Bytes b = good; b[0] = 10; return b; }(), sim::UnframeResult::kBadPadding},
      {"crc", [&] { Bytes b = good; b[13] ^= 1; return b; }(), sim::UnframeResult::kBadCrc},
      {"body bit", [&] { Bytes b = good; b[5] ^= 1; return b; }(), sim::UnframeResult::kBadCrc},
  };
  // Against the 48-byte frame with L = 11: length byte 43 needs 49 bytes, 27 leaves 15 padding
  // bytes and 10 leaves 32. Byte 13 is the first CRC byte and byte 5 is a body byte.
  for (const Case& c : cases) EXPECT_EQ(sim::UnframeMmv1(c.data).result, c.want) << c.what;
  // The same seed rebuilds the same frame, and with its last argument true it unframes as kBadCrc.
  std::mt19937_64 r2(4);
  EXPECT_EQ(sim::UnframeMmv1(sim::FrameMmv1(9, Bytes(10, 1), r2, true)).result, sim::UnframeResult::kBadCrc);
}

TEST(SimFraming, PlainPadsToThirtyEightBytes) {
  // Plain framing is the id byte then the body, zero-filled up to 38 bytes. Longer messages get no
  // padding, so a 40-byte body gives 41 bytes.
  Bytes f = sim::FramePlain(5, Bytes{1, 2, 3, 4, 5});
  ASSERT_EQ(f.size(), 38u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 6), H("050102030405"));
  for (size_t i = 6; i < 38; ++i) EXPECT_EQ(f[i], 0);
  EXPECT_EQ(sim::FramePlain(5, Bytes(40, 9)).size(), 41u);
  EXPECT_EQ(sim::FramePlain(5, Bytes(37, 9)).size(), 38u);
}

TEST(SimFraming, SealedMessageOpensWithTheSameKey) {
  // A 3-byte body frames to 32 bytes at MMV 1 (L = 4, 10 bytes, padded to 32), and sealing adds 16
  // more.
  std::mt19937_64 rng(5);
  sim::VendorCipher c("station password");
  Bytes sealed = sim::SealMmv1(c, 0x42, Bytes{1, 2, 3}, rng);
  ASSERT_EQ(sealed.size(), 16u + 32u);
  sim::Unframed u = sim::OpenMmv1(c, sealed);
  EXPECT_EQ(u.result, sim::UnframeResult::kOk);
  EXPECT_EQ(u.body, (Bytes{1, 2, 3}));
  // A key from a different password must not open the message, and a message one byte short is
  // kTooShort.
  EXPECT_EQ(sim::OpenMmv1(sim::VendorCipher("other"), sealed).result == sim::UnframeResult::kOk, false);
  sealed.pop_back();
  EXPECT_EQ(sim::OpenMmv1(c, sealed).result, sim::UnframeResult::kTooShort);
}

TEST(SimFrame, BuildPadsToEthernetMinimumAndParsesBack) {
  sim::Mac a{}, b{};
  ASSERT_TRUE(sim::ParseMac("02:00:00:00:00:0A", a));
  ASSERT_TRUE(sim::ParseMac("02:00:00:00:00:0b", b));
  // The bytes are destination, source, ethertype 0x8912, version 2, mmtype 0xA05D little-endian,
  // two zero bytes, 00 1F 84 and the payload, zero-padded to the 60-byte Ethernet minimum.
  Bytes f = sim::BuildFrame(a, b, 0x8912, 2, 0xA05D, 0, 0, true, Bytes{0xEE});
  ASSERT_EQ(f.size(), 60u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 23), H("02000000000A 02000000000B 8912 02 5DA0 0000 001F84 EE"));
  sim::RxFrame r;
  ASSERT_TRUE(sim::ParseFrame(f.data(), f.size(), r));
  EXPECT_EQ(r.dst, a);
  EXPECT_EQ(r.src, b);
  EXPECT_EQ(r.ethertype, 0x8912);
  EXPECT_EQ(r.mmtype, 0xA05D);
  // 18 bytes are too few to parse. ParseMac accepts lower-case hex but not dashes or a short last
  // group.
  EXPECT_FALSE(sim::ParseFrame(f.data(), 18, r));
  EXPECT_FALSE(sim::ParseMac("02-00-00-00-00-0A", a));
  EXPECT_FALSE(sim::ParseMac("02:00:00:00:00:0", a));
}

TEST(SimFragments, SizesKeepEveryFramePayloadLegal) {
  struct Case {
    size_t size;
    std::vector<size_t> want;
  } cases[] = {
      {490, {449, 41}},
      {1493, {1452, 41}},
      {1534, {1492, 42}},
      {3028, {1492, 1495, 41}},
      {4520, {1492, 1495, 1492, 41}},
  };
  // The sizes always add up to the message. Middle pieces are 1495 bytes, the first is at most
  // 1492 because the first frame also carries 3 extra bytes, and the last is at least 41. That
  // keeps every payload within 46..1500: 5 + 3 + 1492 = 1500 and 5 + 41 = 46. So 490 splits 449 +
  // 41 rather than leaving a smaller last piece.
  for (const Case& c : cases) EXPECT_EQ(sim::FragmentSizes(c.size), c.want) << c.size;
}

// Reassembles fragments the way the receiving side reads them: FMI byte
// high nibble = last index, low nibble = number; FMSN byte the sequence.
Bytes Reassemble(const std::vector<Bytes>& frames, uint16_t mmtype) {
  // Checks that each payload is 46 to 1500 bytes, that byte 14 is 1, and checks the mmtype, FMI
  // and one shared FMSN. In the first frame, the 3 bytes after the header must be 00 1F 84 and are
  // dropped. frames.at(0) throws on an empty list.
  Bytes msg;
  const uint8_t fmsn = frames.at(0).at(18);
  const uint8_t last = frames.size() - 1;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Bytes& f = frames[i];
    EXPECT_GE(f.size() - 14, 46u);
    EXPECT_LE(f.size() - 14, 1500u);
    EXPECT_EQ(f[14], 1);
    EXPECT_EQ(f[15] | f[16] << 8, mmtype);
    EXPECT_EQ(f[17], last << 4 | i) << i;
    EXPECT_EQ(f[18], fmsn);
    size_t from = 19;
    if (i == 0) {
      EXPECT_EQ(Bytes(f.begin() + 19, f.begin() + 22), (Bytes{0x00, 0x1F, 0x84}));
      from = 22;
    }
    msg.insert(msg.end(), f.begin() + from, f.end());
  }
  return msg;
}

TEST(SimFragments, ChannelMonitorIndicationReassembles) {
  sim::Mac to{}, from{};
  sim::ParseMac("02:00:00:00:00:01", to);
  sim::ParseMac("02:00:00:00:00:02", from);
  struct Case {
    size_t cells, last, wire, delivered, frames;
  } cases[] = {
      {0, 480, 490, 488, 2},
      {2, 100, 490 + 32 + 480 + 13 + 100, 488 + 480 + 100, 2},
      {5, 480, 490 + 32 + 480 + 13 + 480 + 32 + 480 + 13 + 480 + 32 + 480, 488 + 5 * 480, 3},
  };
  for (const Case& c : cases) {
    // The wire message is a 490-byte first cell, then cells of up to 480 bytes behind headers that
    // alternate between 32 and 13 bytes. For example, 2 cells with a last cell of 100 give 490 +
    // 32 + 480 + 13 + 100 bytes.
    sim::ChannelMonitorBody b = sim::BuildChannelMonitorBody(0x81, c.cells, c.last, 7);
    ASSERT_EQ(b.wire.size(), c.wire) << c.cells;
    ASSERT_EQ(b.delivered.size(), c.delivered);
    EXPECT_EQ(b.wire[0], 0x81);
    // The receiver keeps the 490-byte first cell and every cell content,
    // then drops the id and the byte after it.
    Bytes kept(b.wire.begin() + 2, b.wire.begin() + 490);
    size_t pos = 490, header = 32;
    while (pos < b.wire.size()) {
      pos += header;
      size_t n = std::min<size_t>(480, b.wire.size() - pos);
      kept.insert(kept.end(), b.wire.begin() + pos, b.wire.begin() + pos + n);
      pos += n;
      header = header == 32 ? 13 : 32;
    }
    EXPECT_EQ(kept, b.delivered);
    // The wire message is split into frames of mmtype 0xA042, and reassembly must give it back
    // byte for byte.
    std::vector<Bytes> frames = sim::FragmentVendorMessage(to, from, 1, 0xA042, 9, b.wire);
    ASSERT_EQ(frames.size(), c.frames);
    EXPECT_EQ(Reassemble(frames, 0xA042), b.wire);
  }
}

}  // namespace
