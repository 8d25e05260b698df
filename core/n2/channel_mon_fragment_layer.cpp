#define RVL_MODULE "core/n2/channel_mon_fragment_layer"
#include "core/n2/channel_mon_fragment_layer.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "core/n2/platform_log.h"
#include "core/wire/catalogue.h"

namespace {

constexpr unsigned short kFirstCell = 490;
constexpr unsigned short kLongCellHeader = 32;
constexpr unsigned short kShortCellHeader = 13;
constexpr unsigned short kMaxCellContent = 480;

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
  if (!pkt.HasMMTYPE() || !wire::IsReassembled(pkt.MMTYPE())) {
    up->Handle_Receive(pkt);
    return;
  }

  TRxPacket out;
  out.MMTYPE(pkt.MMTYPE());
  out.MTYPE(MTYPE_QRVX);
  // The indication's own version: the transaction layer acknowledges in it.
  out.MMV(pkt.MMV());
  out.Encrypted(0);
  dbg("<TChannelMonFragmentLayer::%s> Procesando celda 1:", "Handle_Receive");
  const unsigned short in_size = pkt.size();
  if (in_size < kFirstCell) {
    pkt.Encrypted(0);
    up->Handle_Receive(pkt);
    return;
  }
  dbg("\t extract '%d' bytes from the received packet", kFirstCell);
  out.Add_Fragment(pkt.Extract_Header(kFirstCell));
  dbg("\t added fragment of '%d' bytes", kFirstCell);
  dbg("\t Contenido celda 1: ");
  dbg("<TChannelMonFragmentLayer::%s> Procesando resto de celdas:", "Handle_Receive");

  unsigned short header = kLongCellHeader;
  while (pkt.size() != 0) {
    dbg("\t tama\xF1o restante del paquete recibido: %d", pkt.size());
    dbg("\t extract an offset of %d bytes", header);
    if (pkt.size() < header) {
      // A truncated cell header: the cells before it are still good.
      dbg("<TChannelMonFragmentLayer::%s> %d bytes left for a %d-byte cell header: dropped",
          "Handle_Receive", pkt.size(), header);
      break;
    }
    pkt.Extract_Header(header);
    unsigned short n = std::min(kMaxCellContent, pkt.size());
    dbg("\t extract '%d' bytes from the received packet", n);
    out.Add_Fragment(pkt.Extract_Header(n));
    dbg("\t added fragment of '%d' bytes\n", n);
    header = header == kLongCellHeader ? kShortCellHeader : kLongCellHeader;
  }
  dbg("\tinput pkt size: %d", in_size);
  dbg("\toutput pkt size: %d", out.size());
  up->Handle_Receive(out);
}
