// SPDX-License-Identifier: BSD-3-Clause
// A confirmation through the whole stack, from the wire to the caller of
// ExecTransaction: how many times its bytes are copied on the way.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "core/n2/channel_mon_fragment_layer.h"
#include "core/n2/encryption_layer.h"
#include "core/n2/fragmentation_layer.h"
#include "core/n2/l2_layer.h"
#include "core/wire/frame.h"
#include "support/fake_wire.h"

extern unsigned char MMV_used;

namespace {

using Bytes = std::vector<uint8_t>;

class ReceivePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_mmv_ = MMV_used;
    TProtocolStack* stack = TProtocolStack::GetInstance();
    stack->Add_Layer(&wire_, TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(TFragmentationLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(TChannelMonFragmentLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(TEncryptionLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(TL2Layer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    // Only the answer ends the attempt.
    TL2Layer::GetInstance()->SetWaitOverride(60000);
  }
  void TearDown() override {
    TL2Layer::Destroy();
    TEncryptionLayer::Destroy();
    TChannelMonFragmentLayer::Destroy();
    TFragmentationLayer::Destroy();
    TProtocolStack::Destroy();
    MMV_used = saved_mmv_;
  }

  FakeWire wire_;
  unsigned char saved_mmv_ = 1;
};

// At MMV 2 a vendor confirmation is copied from the capture buffer into its
// packet and once more into the caller's; the headers taken off on the way
// (management header, message id) are a few bytes each.
TEST_F(ReceivePathTest, CopiesPerConfirmation) {
  const size_t sizes[] = {60, 1000, wire::kMaxUnfragmented - 1};
  for (size_t body_size : sizes) {
    SCOPED_TRACE(body_size);
    Bytes body(body_size);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 13);
    Bytes answer;
    uint64_t before = 0;
    wire_.on_transmit = [&](const FakeWire::Frame& f) {
      // The request's message id follows its management header.
      const uint8_t id = f.stream.at(wire::kMmHeaderSize + wire::kOuiSize);
      const uint16_t cnf = static_cast<uint16_t>(f.mmtype + 1);
      answer = {0x89, 0x12, 0x02, static_cast<uint8_t>(cnf), static_cast<uint8_t>(cnf >> 8), 0, 0,
                0x00, 0x1F, 0x84, id};
      answer.insert(answer.end(), body.begin(), body.end());
      before = TOctetStream::BytesCopied();
      wire_.Inject(answer);
    };
    MMV_used = 2;
    TTxPacket req(0xA05C, MTYPE_QRVX);
    req.Add_Body(static_cast<unsigned char>(1));
    TRxPacket cnf;
    ASSERT_TRUE(ExecTransaction(req, cnf));
    const uint64_t copied = TOctetStream::BytesCopied() - before;
    EXPECT_EQ(cnf.bytes(), body);
    std::printf("%zu-byte confirmation: %llu bytes copied from the wire to the caller (%.2f copies)\n",
                answer.size(), static_cast<unsigned long long>(copied),
                static_cast<double>(copied) / static_cast<double>(answer.size()));
    EXPECT_LE(copied, 2 * answer.size() + 16);
    wire_.on_transmit = nullptr;
  }
}

}  // namespace
