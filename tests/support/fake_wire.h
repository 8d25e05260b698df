// SPDX-License-Identifier: BSD-3-Clause
// An in-process wire for stack tests: sits at the bottom of the stack in
// place of the raw device, records every frame sent and lets a test inject
// received frames. No adapter is opened.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/packet/protocol.h"

class FakeWire : public IProtocolLayer {
 public:
  // One transmitted frame as the raw device would send it, from the Ethernet
  // type on: type (2 bytes, big-endian), MMV, then the stream after its
  // placeholder MMV byte.
  struct Frame {
    uint16_t mtype;
    uint8_t mmv;
    uint16_t mmtype;
    std::vector<uint8_t> stream;  // as handed to the raw device (byte 0 = MMV placeholder)
    std::vector<uint8_t> wire() const {
      std::vector<uint8_t> w{static_cast<uint8_t>(mtype >> 8), static_cast<uint8_t>(mtype & 0xFF)};
      w.insert(w.end(), stream.begin(), stream.end());
      if (w.size() > 2) w[2] = mmv;
      return w;
    }
  };

  // Called for every transmitted frame, on the transmitting thread; may call
  // Inject to answer.
  std::function<void(const Frame&)> on_transmit;

  void Transmit(TTxPacket& pkt) override {
    Frame f{pkt.MTYPE(), pkt.MMV(), pkt.MMTYPE(), pkt.bytes()};
    std::function<void(const Frame&)> cb;
    {
      std::lock_guard<std::mutex> lock(mu_);
      sent_.push_back(f);
      cb = on_transmit;
    }
    cv_.notify_all();
    if (cb) cb(f);
  }

  void Handle_Receive(TRxPacket& pkt) override {
    if (Get_Upper_Layer() != nullptr) Get_Upper_Layer()->Handle_Receive(pkt);
  }

  // A received frame from the Ethernet type on (what the raw device hands up).
  void Inject(const std::vector<uint8_t>& from_ethertype) {
    TRxPacket p = TRxPacket::FromFrame(from_ethertype.data(),
                                       static_cast<unsigned short>(from_ethertype.size()));
    Handle_Receive(p);
  }

  std::vector<Frame> Sent() {
    std::lock_guard<std::mutex> lock(mu_);
    return sent_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    sent_.clear();
  }
  // Waits until at least n frames were sent or the time (ms) passes.
  bool WaitSent(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return sent_.size() >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Frame> sent_;
};
