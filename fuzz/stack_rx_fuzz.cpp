// SPDX-License-Identifier: BSD-3-Clause
// libFuzzer entry for the stack's receive path: captured frames go through
// the raw device's acceptance check, then fragmentation (header, OUI,
// reassembly), channel-monitor cells, decryption and the transaction layer
// (framing, CRC, matching, acknowledgements). Input layout, repeated:
//   2 bytes  frame length n, little-endian
//   n bytes  the captured Ethernet frame (destination, source, type, ...)
// Frames are processed on the calling thread, as the receive worker would.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/n2/channel_mon_fragment_layer.h"
#include "core/n2/encryption_layer.h"
#include "core/n2/fragmentation_layer.h"
#include "core/n2/l2_layer.h"
#include "core/packet/protocol.h"
#include "core/wire/frame_accept.h"
#include "tests/support/fake_wire.h"

namespace {

const uint8_t kHost[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
const uint8_t kStation[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

void Ignore(unsigned char*, unsigned short) {}

struct Stack {
  FakeWire wire;
  Stack() {
    TProtocolStack* s = TProtocolStack::GetInstance();
    s->Add_Layer(&wire, TProtocolStack::PLACE_TOP, nullptr);
    s->Add_Layer(TFragmentationLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    s->Add_Layer(TChannelMonFragmentLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    s->Add_Layer(TEncryptionLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    s->Add_Layer(TL2Layer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    TEncryptionLayer::GetInstance()->SetDPW("fuzz-device-password");
    Subscribe(Ignore);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Stack stack;
  size_t pos = 0;
  while (size - pos >= 2) {
    size_t n = data[pos] | (data[pos + 1] << 8);
    pos += 2;
    if (n > size - pos) n = size - pos;
    const uint8_t* frame = data + pos;
    pos += n;
    if (!raw_frame_accepted(frame, static_cast<uint32_t>(n), kHost, kStation)) continue;
    // What the raw device hands up: the frame from its Ethernet type on.
    TRxPacket pkt = TRxPacket::FromFrame(frame + 12, static_cast<unsigned short>(n - 12));
    TFragmentationLayer::GetInstance()->ProcessQueuedPacket(pkt);
  }
  stack.wire.Clear();
  return 0;
}
