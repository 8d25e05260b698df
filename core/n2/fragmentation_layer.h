// SPDX-License-Identifier: BSD-3-Clause
// The layer above the raw device: writes the management message header,
// splits long messages into fragments, and runs the receive worker on which
// everything above it processes received packets.
//
// Header as written (offsets from the MMV byte):
//   0  MMV (placeholder 1; the raw device writes the packet's MMV)
//   1  MMTYPE, little-endian
//   3  fragmentation information, 16-bit little-endian:
//        low byte = sequence counter, high byte = (last index << 4) + number
//   5  OUI 00 1F 84 (unfragmented messages and first fragments only)
// Header as read: MMV, MMTYPE (LE), FMI (last index << 4 | number), FMSN,
// then the OUI on vendor messages that are unfragmented or first fragments.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "core/packet/protocol.h"
#include "core/wire/reassembler.h"

class TFragmentationLayer : public IProtocolLayer {
 public:
  static constexpr uint32_t KIVRA_OUI = wire::kVendorOui;

  static TFragmentationLayer* GetInstance();
  static void Destroy();

  void Transmit(TTxPacket& pkt) override;
  // Capture thread: processes a whole confirmation at once, queues anything
  // else for the worker.
  void Handle_Receive(TRxPacket& pkt) override;

  static void Add_Header(TTxPacket& pkt, unsigned short frag_info, unsigned char with_oui);
  static void CalcFragmentsSize(unsigned short msg_size, std::vector<unsigned short>& sizes);
  // Sends msg[offset, offset + size) as fragment fragment_number (then
  // advanced) of a message whose fragments carry sequence counter counter.
  void FragmentHandler(unsigned short size, unsigned char last_index,
                       unsigned char& fragment_number, TTxPacket& msg, unsigned short offset,
                       unsigned char counter);
  // Receive procedure; runs on the worker thread, and on the capture thread
  // for whole confirmations (which never reach the reassembler).
  void ProcessQueuedPacket(TRxPacket& pkt);

  // Reassembly entries currently kept. Same thread as ProcessQueuedPacket.
  size_t PendingReassemblies() const { return reassembler_.Pending(); }

  // Packets waiting for the worker (at most 4096: a flood is cut there).
  size_t Queued();

 private:
  TFragmentationLayer();
  ~TFragmentationLayer() override;

  static void* start_transmitter_thread(void* self);
  void WorkerLoop();
  void PassUp(TRxPacket& pkt);

  std::atomic<bool> stop_{false};
  // Advanced by the caller's thread (requests) and the worker (acknowledgements).
  std::atomic<uint8_t> fragment_counter_{0};
  wire::Reassembler reassembler_;  // worker only
  pthread_t worker_{};
  std::deque<TRxPacket> queue_;
  std::mutex queue_mutex_;
  sem_t queued_;
};
