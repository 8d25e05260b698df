// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/n2/fragmentation_layer"
#include "core/n2/fragmentation_layer.h"

#include <new>

#include "core/wire/byte_reader.h"
#include "core/platform/clock.h"
#include "core/platform/platform_log.h"
#include "core/platform/platform_sem.h"
#include "core/wire/byte_writer.h"
#include "core/wire/catalogue.h"
#include "core/wire/frame.h"
#include "core/wire/mm_header.h"

namespace {

using wire::kMaxFragments;
using wire::kMaxUnfragmented;
// Far more than a capture ring holds: reached only when a station floods the
// adapter faster than the worker can process, and then memory stays bounded.
constexpr size_t kMaxQueued = 4096;


std::atomic<TFragmentationLayer*> g_instance{nullptr};

}  // namespace

TFragmentationLayer* TFragmentationLayer::GetInstance() {
  TFragmentationLayer* l = g_instance.load();
  if (l == nullptr) {
    l = new (std::nothrow) TFragmentationLayer();
    if (l == nullptr) RVL_FATAL("bad_alloc");
    g_instance.store(l);
  }
  return l;
}

void TFragmentationLayer::Destroy() { delete g_instance.exchange(nullptr); }

size_t TFragmentationLayer::Queued() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return queue_.size();
}

TFragmentationLayer::TFragmentationLayer() {
  platform_sem_create(&queued_, 0);
  if (pthread_create(&worker_, nullptr, &TFragmentationLayer::start_transmitter_thread, this) !=
      0) {
    RVL_FATAL("starting thread");
  }
}

TFragmentationLayer::~TFragmentationLayer() {
  stop_.store(true);
  platform_sem_signal(&queued_);
  pthread_join(worker_, nullptr);
  platform_sem_destroy(&queued_);
}

void* TFragmentationLayer::start_transmitter_thread(void* self) {
  static_cast<TFragmentationLayer*>(self)->WorkerLoop();
  return nullptr;
}

void TFragmentationLayer::WorkerLoop() {
  for (;;) {
    // Confirmations do not pass here: only the waiting caller spins.
    platform_sem_wait(&queued_);
    if (stop_.load()) return;
    TRxPacket pkt;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      RVL_ASSERT(!queue_.empty());
      pkt = std::move(queue_.front());
      queue_.pop_front();
    }
    ProcessQueuedPacket(pkt);
  }
}

// ---------------------------------------------------------------- transmit

void TFragmentationLayer::Add_Header(TTxPacket& pkt, unsigned short frag_info,
                                     unsigned char with_oui) {
  ByteWriter w(wire::kMmHeaderSize + wire::kOuiSize);
  // The raw device writes the packet's MMV over the first byte.
  wire::WriteMmHeader(w, 1, pkt.MMTYPE(), frag_info, with_oui != 0);
  pkt.Add_Header(TOctetStream(w.data().data(), static_cast<unsigned short>(w.size())));
}

void TFragmentationLayer::CalcFragmentsSize(unsigned short msg_size,
                                            std::vector<unsigned short>& sizes) {
  sizes = wire::FragmentSizes(msg_size);
}

void TFragmentationLayer::FragmentHandler(unsigned short size, unsigned char last_index,
                                          unsigned char& fragment_number, TTxPacket& msg,
                                          unsigned short offset, unsigned char counter) {
  TOctetStream body(msg.ptr(offset), size);
  TTxPacket frag(msg.MMTYPE(), msg.MTYPE(), body);
  // Every fragment travels with its message's version.
  frag.MMV(msg.MMV());
  unsigned char fmi = static_cast<unsigned char>((last_index << 4) + fragment_number);
  unsigned short frag_info = static_cast<unsigned short>(counter + 256 * fmi);
  dbg("size: %d  n_fragments: %d  fragment_number:%d FMI:%.2x\n", size, last_index, fragment_number,
      frag_info);
  Add_Header(frag, frag_info, fragment_number == 0 ? 1 : 0);
  ++fragment_number;
  Get_Lower_Layer()->Transmit(frag);
}

void TFragmentationLayer::Transmit(TTxPacket& pkt) {
  if (Get_Lower_Layer() == nullptr) {
    dbg("<TFragmentationLayer::%s> no lower layer: packet dropped", "Transmit");
    return;
  }
  if (pkt.size() <= kMaxUnfragmented) {
    Add_Header(pkt, 0, 1);
    Get_Lower_Layer()->Transmit(pkt);
    return;
  }
  dbg("Fragmenting before transmit (pkt_size: %d)", pkt.size());
  std::vector<unsigned short> sizes;
  CalcFragmentsSize(pkt.size(), sizes);
  if (sizes.size() > kMaxFragments) {
    // The fragment index would not fit its 4 bits.
    dbg("<TFragmentationLayer::%s> %d fragments needed, at most %d: packet dropped", "Transmit",
        static_cast<int>(sizes.size()), static_cast<int>(kMaxFragments));
    return;
  }
  // The counter travels in the byte a receiver reads as FMI: 0 there would
  // make the first fragment look like a whole message, so 0 is skipped.
  unsigned char counter = static_cast<unsigned char>(fragment_counter_.fetch_add(1) + 1);
  if (counter == 0) counter = static_cast<unsigned char>(fragment_counter_.fetch_add(1) + 1);
  unsigned char last_index = static_cast<unsigned char>(sizes.size() - 1);
  unsigned char number = 0;
  unsigned short offset = 0;
  for (unsigned short s : sizes) {
    FragmentHandler(s, last_index, number, pkt, offset, counter);
    offset = static_cast<unsigned short>(offset + s);
  }
}

// ----------------------------------------------------------------- receive

void TFragmentationLayer::Handle_Receive(TRxPacket& pkt) {
  // The raw device read the header; a frame too short to hold one is dropped.
  if (!pkt.HasHeader()) {
    dbg("<TFragmentationLayer::%s> header of %d bytes too short: packet dropped", "Handle_Receive",
        pkt.size());
    return;
  }
  const wire::MmHeader h = pkt.Header();
  if (wire::IsIgnoredOnCapture(h.mmtype)) return;
  // A whole confirmation is judged here, on the capture thread, and wakes
  // its caller directly: no hand-off to the worker, whose queue keeps
  // indications (acknowledged, handed to subscribers) and fragments.
  if (!wire::IsIndication(h.mmtype) && (pkt.MTYPE() == MTYPE_HPAV || h.fmi == 0)) {
    ProcessQueuedPacket(pkt);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (queue_.size() >= kMaxQueued) {
      dbg("<TFragmentationLayer::%s> %d packets queued: packet dropped", "Handle_Receive",
          static_cast<int>(queue_.size()));
      return;
    }
    // The packet is handed over: the caller does not use it again.
    queue_.push_back(std::move(pkt));
  }
  platform_sem_signal(&queued_);
}

void TFragmentationLayer::PassUp(TRxPacket& pkt) {
  if (Get_Upper_Layer() == nullptr) {
    dbg("<TFragmentationLayer::%s> no upper layer: packet dropped", "ProcessQueuedPacket");
    return;
  }
  Get_Upper_Layer()->Handle_Receive(pkt);
}

void TFragmentationLayer::ProcessQueuedPacket(TRxPacket& pkt) {
  if (!pkt.HasHeader()) return;  // Handle_Receive takes only packets with one
  const wire::MmHeader h = pkt.Header();
  ByteReader r(pkt.ptr(0), pkt.size());
  r.skip(wire::kMmHeaderSize);

  if (pkt.MTYPE() == MTYPE_HPAV) {
    dbg("<TFragmentationLayer::%s> Process HPAV MM", "ProcessQueuedPacket");
    pkt.Drop_Header(static_cast<unsigned short>(r.pos()));
    pkt.Encrypted(0);
    PassUp(pkt);
    return;
  }

  if (h.fmi == 0) {
    dbg("<TFragmentationLayer::%s> A single packet has arrived. MMTYPE=%x", "ProcessQueuedPacket",
        h.mmtype);
    if (!wire::ReadOui(r)) {
      dbg("OUI received is not correct\n");
      return;
    }
    pkt.Drop_Header(static_cast<unsigned short>(r.pos()));
    PassUp(pkt);
    return;
  }

  if (wire::IsReassembled(h.mmtype)) {
    dbg("<TFragmentationLayer::%s> fragment %d of %d [fmsn: %d]", "ProcessQueuedPacket", h.number(),
        h.last_index(), h.fmsn);
    std::vector<uint8_t> whole;
    if (!reassembler_.Feed(h, r.cursor(), r.remaining(), platform::CurrentClock().NowMs(), &whole)) return;
    TRxPacket out;
    out.MTYPE(pkt.MTYPE());
    out.fillfromBuffer(whole.data(), static_cast<unsigned short>(whole.size()));
    out.MMTYPE(h.mmtype);
    out.MMV(h.mmv);
    PassUp(out);
    return;
  }
  dbg("<TFragmentationLayer::%s> fragment of MMTYPE %x dropped", "ProcessQueuedPacket", h.mmtype);
}
