// SPDX-License-Identifier: BSD-3-Clause
// A top layer for stack tests: records every packet that reaches it from
// below (on whichever thread delivers it) and passes transmissions down.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "core/packet/protocol.h"

class RecordingLayer : public IProtocolLayer {
 public:
  // Called after recording, on the delivering thread (the receive worker);
  // may transmit, as an acknowledging layer would.
  std::function<void(TRxPacket&)> on_receive;

  void Transmit(TTxPacket& pkt) override {
    if (Get_Lower_Layer() != nullptr) Get_Lower_Layer()->Transmit(pkt);
  }

  void Handle_Receive(TRxPacket& pkt) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      got_.push_back(pkt);
    }
    cv_.notify_all();
    if (on_receive) on_receive(pkt);
  }

  std::vector<TRxPacket> Received() {
    std::lock_guard<std::mutex> lock(mu_);
    return got_;
  }
  // Waits until at least n packets arrived or the time (ms) passes.
  bool WaitReceived(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return got_.size() >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<TRxPacket> got_;
};
