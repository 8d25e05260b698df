// SPDX-License-Identifier: BSD-3-Clause
#include "core/n2/channel_mon_fragment_layer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/fake_wire.h"
#include "support/recording_layer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic filler (byte i is i*31+7 mod 256), so a kept or dropped range shows up as a
// mismatch when the output is compared with the expected slices of the same input.
Bytes pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
  return b;
}

// Builds the stack bottom to top: each PLACE_TOP insert goes above the previous one, giving wire,
// fragment layer, recorder. TearDown destroys both singletons so the next test gets a fresh stack
// and layer.
class ChannelMonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stack = TProtocolStack::GetInstance();
    layer = TChannelMonFragmentLayer::GetInstance();
    stack->Add_Layer(&wire, TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(layer, TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(&top, TProtocolStack::PLACE_TOP, nullptr);
  }
  void TearDown() override {
    TChannelMonFragmentLayer::Destroy();
    TProtocolStack::Destroy();
  }

  // Feeds the packet straight into the layer's receive path, skipping the wire. It expects exactly
  // one packet to reach the recorder and returns the newest one, or an empty packet if none
  // arrived, so a failure does not index an empty list.
  TRxPacket Deliver(const Bytes& body, uint16_t mmtype, uint8_t mmv = 1) {
    const size_t before = top.Received().size();
    TRxPacket p;
    p.push_back(TOctetStream(body.data(), static_cast<unsigned short>(body.size())));
    p.MMTYPE(mmtype);
    p.MMV(mmv);
    layer->Handle_Receive(p);
    auto got = top.Received();
    EXPECT_EQ(got.size(), before + 1);
    return got.empty() ? TRxPacket() : got.back();
  }

  TProtocolStack* stack = nullptr;
  TChannelMonFragmentLayer* layer = nullptr;
  FakeWire wire;
  RecordingLayer top;
};

TEST_F(ChannelMonTest, CellHeadersAreRemoved) {
  using Range = std::pair<size_t, size_t>;  // kept input bytes [first, second)
  // Each case lists the input ranges that survive. The first 490 bytes are kept, then cells
  // follow, each a header and up to 480 content bytes, with headers of 32 and 13 bytes
  // alternating. For example, 490+32+480+13+100 = 1115 bytes loses 490–521 and 1002–1014, leaving
  // 490+480+100 = 1070. A header with nothing after it, or cut short, drops the tail.
  struct Case {
    const char* name;
    size_t size;
    std::vector<Range> kept;
  } cases[] = {
      {"first cell only", 490, {{0, 490}}},
      {"two further cells", 490 + 32 + 480 + 13 + 100, {{0, 490}, {522, 1002}, {1015, 1115}}},
      {"full cells with both header sizes",
       490 + 32 + 480 + 13 + 480 + 32 + 1,
       {{0, 490}, {522, 1002}, {1015, 1495}, {1527, 1528}}},
      {"header without content", 490 + 32, {{0, 490}}},
      {"truncated long header", 490 + 20, {{0, 490}}},
      {"truncated short header", 490 + 32 + 480 + 5, {{0, 490}, {522, 1002}}},
  };
  for (const Case& c : cases) {
    // The stripping must not depend on the message version: MMV 1 and 2 give the same bytes.
    for (uint8_t mmv : {1, 2}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(mmv);
      const Bytes in = pattern(c.size);
      Bytes expect;
      for (const Range& r : c.kept)
        expect.insert(expect.end(), in.begin() + r.first, in.begin() + r.second);
      TRxPacket out = Deliver(in, 0xA042, mmv);
      EXPECT_EQ(out.bytes(), expect);
      EXPECT_EQ(out.MMTYPE(), 0xA042);
      EXPECT_EQ(out.MTYPE(), MTYPE_QRVX);
      // Kept, so that the indication is acknowledged in the version it came in.
      EXPECT_EQ(out.MMV(), mmv);
      // The rebuilt packet reads as not encrypted, while other MMV 1 vendor traffic reads 1.
      EXPECT_EQ(out.Encrypted(), 0);
    }
  }
}

// 489 bytes is one short of the 490-byte first cell, so there is no cell header to remove.
TEST_F(ChannelMonTest, ShortIndicationGoesUpUnchanged) {
  const Bytes in = pattern(489);
  TRxPacket out = Deliver(in, 0xA042, 2);
  EXPECT_EQ(out.bytes(), in);
  EXPECT_EQ(out.MMV(), 2);
  EXPECT_EQ(out.Encrypted(), 0);
}

// Only received channel-monitor indications are stripped. A 1115-byte 0xA05D body that would lose
// bytes as an indication stays whole, and an 0xA042 body sent down reaches the wire unchanged with
// its MMV.
TEST_F(ChannelMonTest, OtherTrafficUntouchedBothWays) {
  const Bytes in = pattern(1115);
  TRxPacket out = Deliver(in, 0xA05D);
  EXPECT_EQ(out.bytes(), in);
  EXPECT_EQ(out.MMTYPE(), 0xA05D);
  EXPECT_EQ(out.Encrypted(), 1);

  TTxPacket tx(0xA042, MTYPE_QRVX, TOctetStream(in.data(), static_cast<unsigned short>(in.size())));
  tx.MMV(2);
  stack->Handle_Transmit(tx);
  auto sent = wire.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].stream, in);
  EXPECT_EQ(sent[0].mmtype, 0xA042);
  EXPECT_EQ(sent[0].mmv, 2);
}

}  // namespace
