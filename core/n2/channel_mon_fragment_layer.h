// SPDX-License-Identifier: BSD-3-Clause
// Rebuilds a reassembled APCHANNEL_MONITOR.IND as the plain
// concatenation of its cells' contents:
//   first cell (490) | hdr 32 | content <=480 | hdr 13 | content <=480 | hdr 32 | ...
// Every other packet passes through untouched in both directions.
#pragma once

#include "core/packet/protocol.h"

class TChannelMonFragmentLayer : public IProtocolLayer {
 public:
  static TChannelMonFragmentLayer* GetInstance();
  static void Destroy();

  void Transmit(TTxPacket& pkt) override;
  void Handle_Receive(TRxPacket& pkt) override;

 private:
  TChannelMonFragmentLayer() = default;
  ~TChannelMonFragmentLayer() override = default;
};
