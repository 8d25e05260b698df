// The library's layer stack over one adapter and one station: what opening a
// station gives a caller, assembled here so that tests can run primitives
// end to end. Close() takes the layers down so that no thread still runs when
// a layer goes: capture first, then the receive worker, then the rest.
#pragma once

#include <string>

#include "core/n1/raw_device.h"
#include "core/n2/channel_mon_fragment_layer.h"
#include "core/n2/encryption_layer.h"
#include "core/n2/fragmentation_layer.h"
#include "core/n2/l2_layer.h"
#include "core/n2/protocol.h"

class StationLink {
 public:
  StationLink() = default;
  StationLink(const StationLink&) = delete;
  StationLink& operator=(const StationLink&) = delete;
  ~StationLink() { Close(); }

  // adapter: capture device name; station: MAC text; dpw: the station's
  // device password (key of MMV 1 messages).
  bool Open(const std::string& adapter, const std::string& station, const std::string& dpw) {
    TProtocolStack* stack = TProtocolStack::GetInstance();
    stack->Add_Layer(TRawDevice::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(TFragmentationLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(TChannelMonFragmentLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(TEncryptionLayer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    stack->Add_Layer(TL2Layer::GetInstance(), TProtocolStack::PLACE_TOP, nullptr);
    open_ = true;
    TEncryptionLayer::GetInstance()->SetDPW(dpw);
    return TRawDevice::GetInstance()->Start(adapter.c_str(), station.c_str());
  }

  void Close() {
    if (!open_) return;
    TRawDevice::StopCapture();
    TFragmentationLayer::Destroy();
    TChannelMonFragmentLayer::Destroy();
    TEncryptionLayer::Destroy();
    TL2Layer::Destroy();
    TRawDevice::Destroy();
    TProtocolStack::Destroy();
    open_ = false;
  }

 private:
  bool open_ = false;
};
