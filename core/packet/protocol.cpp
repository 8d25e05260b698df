// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/packet/protocol"
#include "core/packet/protocol.h"

#include <atomic>
#include <new>

#include "core/platform/platform_log.h"

// The stack links layers only through their own upper and lower pointers and never deletes them;
// Destroy frees the stack object alone.
IProtocolLayer::~IProtocolLayer() {}

namespace {
// Read by capture threads when they feed a frame in; written only by
// ravlink_ini / ravlink_close while no frame flows.
std::atomic<TProtocolStack*> g_stack{nullptr};
}  // namespace

// Builds the stack on the first call and then hands back the same one until Destroy. A failed
// allocation ends the program through RVL_FATAL, so callers never get null.
TProtocolStack* TProtocolStack::GetInstance() {
  TProtocolStack* s = g_stack.load();
  if (s == nullptr) {
    s = new (std::nothrow) TProtocolStack();
    if (s == nullptr) RVL_FATAL("bad_alloc");
    g_stack.store(s);
  }
  return s;
}

// Takes the pointer out of g_stack before deleting it, so a later GetInstance starts a new, empty
// stack.
void TProtocolStack::Destroy() { delete g_stack.exchange(nullptr); }

void TProtocolStack::Add_Layer(IProtocolLayer* layer, int where, IProtocolLayer* reference) {
  RVL_ASSERT(layer != nullptr);
  // Clears both links first so a layer that sat in a stack before keeps no stale neighbours.
  layer->Set_Upper_Layer(nullptr);
  layer->Set_Lower_Layer(nullptr);
  // The first layer becomes both top and bottom, whatever where says.
  if (top_ == nullptr) {
    RVL_ASSERT(reference == nullptr);
    bottom_ = top_ = layer;
    return;
  }
  switch (where) {
    case PLACE_TOP:
      RVL_ASSERT(reference == nullptr);
      top_->Set_Upper_Layer(layer);
      layer->Set_Lower_Layer(top_);
      top_ = layer;
      break;
    // Example: with A under B, adding L above A gives A, L, B; when A was the top, L becomes the
    // new top.
    case PLACE_ABOVE: {
      RVL_ASSERT(reference != nullptr);
      IProtocolLayer* former = reference->Get_Upper_Layer();
      layer->Set_Upper_Layer(former);
      layer->Set_Lower_Layer(reference);
      reference->Set_Upper_Layer(layer);
      if (former != nullptr)
        former->Set_Lower_Layer(layer);
      else
        top_ = layer;
      break;
    }
    case PLACE_BELOW: {
      RVL_ASSERT(reference != nullptr);
      IProtocolLayer* former = reference->Get_Lower_Layer();
      layer->Set_Lower_Layer(former);
      layer->Set_Upper_Layer(reference);
      reference->Set_Lower_Layer(layer);
      if (former != nullptr)
        former->Set_Upper_Layer(layer);
      else
        bottom_ = layer;
      break;
    }
    default:
      RVL_FATAL("%d", where);
  }
}

// Sending enters at the top and works downwards; receiving below enters at the bottom and works
// upwards.
void TProtocolStack::Handle_Transmit(TTxPacket& pkt) {
  RVL_ASSERT(top_ != nullptr);
  top_->Transmit(pkt);
}

void TProtocolStack::Handle_Receive(TRxPacket& pkt) {
  RVL_ASSERT(bottom_ != nullptr);
  bottom_->Handle_Receive(pkt);
}
