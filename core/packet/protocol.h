// SPDX-License-Identifier: BSD-3-Clause
// The layer contract and the stack that links the layer singletons.
#pragma once

#include "core/packet/protocol_packet.h"

class Uncopyable {
 protected:
  Uncopyable() = default;
  ~Uncopyable() = default;

 public:
  Uncopyable(const Uncopyable&) = delete;
  Uncopyable& operator=(const Uncopyable&) = delete;
};

class IProtocolLayer : private Uncopyable {
 public:
  virtual ~IProtocolLayer() = 0;
  // Adds this layer's header (or transforms the bytes) and calls the lower
  // layer, or drops the packet.
  virtual void Transmit(TTxPacket& pkt) = 0;
  // Removes what the peer's layer added and calls the upper layer, or drops.
  // May take the packet's bytes: the caller does not use it afterwards.
  virtual void Handle_Receive(TRxPacket& pkt) = 0;
  // The confirmation MMTYPE the pending request waits for, 0 when none: the
  // bottom layer drops every other confirmation before copying it. Passed
  // down by default.
  virtual void Await(uint16_t cnf_mmtype) {
    if (lower_ != nullptr) lower_->Await(cnf_mmtype);
  }

  void Set_Upper_Layer(IProtocolLayer* l) { upper_ = l; }
  void Set_Lower_Layer(IProtocolLayer* l) { lower_ = l; }
  IProtocolLayer* Get_Upper_Layer() const { return upper_; }
  IProtocolLayer* Get_Lower_Layer() const { return lower_; }

 private:
  IProtocolLayer* lower_ = nullptr;
  IProtocolLayer* upper_ = nullptr;
};

class TProtocolStack : private Uncopyable {
 public:
  enum Placement { PLACE_TOP = 0, PLACE_ABOVE = 1, PLACE_BELOW = 2 };

  static TProtocolStack* GetInstance();
  static void Destroy();

  void Add_Layer(IProtocolLayer* layer, int where, IProtocolLayer* reference);
  void Handle_Transmit(TTxPacket& pkt);
  void Handle_Receive(TRxPacket& pkt);

  IProtocolLayer* Bottom() const { return bottom_; }
  IProtocolLayer* Top() const { return top_; }

 private:
  TProtocolStack() = default;
  ~TProtocolStack() = default;

  IProtocolLayer* bottom_ = nullptr;
  IProtocolLayer* top_ = nullptr;
};
