// SPDX-License-Identifier: BSD-3-Clause
// Bottom layer: Ethernet framing towards one selected station over one
// selected adapter. Every usable adapter is opened and captured from the
// start, so selecting another one later needs no reopening.
//
//  0       6       12     14    15       17
//  +-------+-------+------+-----+--------+------------------------------+
//  |  dst  |  src  | type | MMV | MMTYPE | rest of the management msg.  |
//  +-------+-------+------+-----+--------+------------------------------+
//  dst/src: station/adapter on transmit, adapter/station on receive;
//  type big-endian (0x88E1 or 0x8912); MMTYPE little-endian.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/n1/capture_backend.h"
#include "core/packet/protocol.h"
#include "core/wire/frame.h"
#include "core/wire/frame_accept.h"

class TRawDevice : public IProtocolLayer {
 public:
  static constexpr unsigned short MAX_RAW_PACKET_LENGTH = wire::kEthMaxFrame;
  static constexpr unsigned short MIN_PAYLOAD = wire::kEthMinPayload;
  static constexpr unsigned short MAX_PAYLOAD = wire::kEthMaxPayload;

  static TRawDevice* GetInstance();
  static void Destroy();
  // Ends the capture threads of the instance, if there is one, and leaves it
  // able to transmit: nothing is fed into the stack any more while the layers
  // above are being taken down.
  static void StopCapture();

  // Selects the adapter (exact device name) and the station (MAC text, at most
  // 19 characters). An empty station text is fatal. Returns false, changing
  // nothing, when no opened adapter has that name or its capture has ended.
  bool Start(const char* device, const char* station);
  // An adapter opened at construction whose capture still runs.
  bool HasAdapter(const std::string& device) const;
  // Every adapter opened at construction, also those whose capture ended.
  std::vector<std::string> AdapterNames() const;
  // Whether the instance, if there is one, opened this adapter and lost its
  // capture since (the adapter went away or down). Creates no instance.
  static bool CaptureEnded(const std::string& device);

  void Transmit(TTxPacket& pkt) override;
  void Handle_Receive(TRxPacket& pkt) override;
  void Await(uint16_t cnf_mmtype) override;

  // Frames seen by the capture threads, accepted or not (for tests to know
  // that an earlier frame has been judged).
  uint64_t FramesCaptured() const { return captured_.load(); }

 private:
  struct tS_Adapter {
    std::unique_ptr<ICaptureHandle> handle;
    std::string name;
    std::thread thread;
    uint8_t host_mac[6] = {0};
    // Cleared by the capture thread when its capture fails.
    std::atomic<bool> capturing{true};
    // The caller's requests and the worker's acknowledgements take turns on
    // the socket; the capture thread never waits for it.
    std::mutex send_mu;
    char station_mac_text[20] = {0};  // guarded by mu_
    uint8_t station_mac[6] = {0};     // guarded by mu_
    uint8_t active = 0;               // guarded by mu_
  };

  TRawDevice();
  ~TRawDevice() override;

  void sniffer_thread(tS_Adapter* rec);
  void packet_handler(tS_Adapter* rec, const uint8_t* data, uint32_t caplen);
  void stop_threads();

  // Guards the selection against the capture threads and the senders; held
  // only to read or change it, never across a system call.
  mutable std::mutex mu_;
  uint8_t addresses_[12] = {0};   // destination and source; guarded by mu_
  tS_Adapter* active_ = nullptr;  // guarded by mu_
  // Awaited confirmation (0: none). Any other confirmation is dropped on the
  // capture thread before it is copied. Until a layer above says what it
  // awaits (kTakeAll), every accepted frame is handed on.
  static constexpr int32_t kTakeAll = -1;
  std::atomic<int32_t> awaited_{kTakeAll};
  std::map<int, std::unique_ptr<tS_Adapter>> adapters_;  // fixed after construction
  std::atomic<uint64_t> captured_{0};
  bool threads_stopped_ = false;
};
