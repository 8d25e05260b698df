// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/n2/channel_mon_fragment_layer"
#include "core/n2/channel_mon_fragment_layer.h"

#include <atomic>
#include <new>
#include <vector>

#include "core/platform/platform_log.h"
#include "core/wire/catalogue.h"
#include "core/wire/channel_monitor.h"

namespace {

// The single instance, built on first use by GetInstance; Destroy swaps in null before deleting,
// so a later GetInstance builds a fresh one.
std::atomic<TChannelMonFragmentLayer*> g_instance{nullptr};

}  // namespace

TChannelMonFragmentLayer* TChannelMonFragmentLayer::GetInstance() {
  TChannelMonFragmentLayer* l = g_instance.load();
  if (l == nullptr) {
    l = new (std::nothrow) TChannelMonFragmentLayer();
    if (l == nullptr) RVL_FATAL("bad_alloc");
    g_instance.store(l);
  }
  return l;
}

void TChannelMonFragmentLayer::Destroy() { delete g_instance.exchange(nullptr); }

// Outgoing packets pass down unchanged; without a lower layer they are dropped with a log line.
void TChannelMonFragmentLayer::Transmit(TTxPacket& pkt) {
  if (Get_Lower_Layer() == nullptr) {
    dbg("<TChannelMonFragmentLayer::%s> no lower layer: packet dropped", "Transmit");
    return;
  }
  Get_Lower_Layer()->Transmit(pkt);
}

void TChannelMonFragmentLayer::Handle_Receive(TRxPacket& pkt) {
  dbg("<TChannelMonFragmentLayer::%s>", "Handle_Receive");
  IProtocolLayer* up = Get_Upper_Layer();
  if (up == nullptr) {
    dbg("<TChannelMonFragmentLayer::%s> no upper layer: packet dropped", "Handle_Receive");
    return;
  }
  // Packets without an MMTYPE, or whose MMTYPE wire::IsReassembled rejects, go up as they came.
  if (!pkt.HasMMTYPE() || !wire::IsReassembled(pkt.MMTYPE())) {
    up->Handle_Receive(pkt);
    return;
  }

  std::vector<uint8_t> joined;
  // When the cells cannot be joined, the packet itself goes up, only marked as not encrypted.
  if (!wire::JoinCells(pkt.ptr(0), pkt.size(), &joined)) {
    pkt.Encrypted(0);
    up->Handle_Receive(pkt);
    return;
  }
  // A new packet carries the joined contents, keeping the MMTYPE and taking the QRVX message type.
  TRxPacket out;
  out.MMTYPE(pkt.MMTYPE());
  out.MTYPE(MTYPE_QRVX);
  // The indication's own version: the transaction layer acknowledges in it.
  out.MMV(pkt.MMV());
  out.Encrypted(0);
  out.fillfromBuffer(joined.data(), static_cast<unsigned short>(joined.size()));
  dbg("<TChannelMonFragmentLayer::%s> %d bytes in, %d bytes of cell contents", "Handle_Receive",
      pkt.size(), out.size());
  up->Handle_Receive(out);
}
