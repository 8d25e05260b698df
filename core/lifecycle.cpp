// SPDX-License-Identifier: BSD-3-Clause
// Building and taking down the layer stack, and binding it to an adapter and
// a station.
#define RVL_MODULE "core/lifecycle"
#include "core/adapter_cache.h"
#include "core/n1/raw_device.h"
#include "core/n2/channel_mon_fragment_layer.h"
#include "core/n2/encryption_layer.h"
#include "core/n2/fragmentation_layer.h"
#include "core/n2/l2_layer.h"
#include "core/platform/platform_log.h"
#include "core/packet/protocol.h"
#include "ravlink.h"

unsigned char _ravlink_OpenComm(const std::string& device, const char* sta_mac, const char* dpw) {
  if (!ravlink_checkMacAddrFormat(sta_mac)) return 0;
  TRawDevice* raw = TRawDevice::GetInstance();
  // The cache and the raw device list adapters separately; one the raw device
  // could not open is refused before anything changes.
  if (!raw->HasAdapter(device)) return 0;
  TEncryptionLayer::GetInstance()->SetDPW(dpw);
  return raw->Start(device.c_str(), sta_mac) ? 1 : 0;
}

extern "C" {

void ravlink_ini(void) {
  TProtocolStack* stack = TProtocolStack::GetInstance();
  IProtocolLayer* const bottom_up[] = {
      TRawDevice::GetInstance(),      TFragmentationLayer::GetInstance(),
      TChannelMonFragmentLayer::GetInstance(), TEncryptionLayer::GetInstance(),
      TL2Layer::GetInstance(),
  };
  for (IProtocolLayer* layer : bottom_up) stack->Add_Layer(layer, TProtocolStack::PLACE_TOP, nullptr);
  // An adapter that came back since the last listing (a new address, too)
  // can be opened now.
  refresh_device_cache();
}

void ravlink_close(void) {
  // Inputs stop first; then the receive worker, which may still be sending an
  // acknowledgement down through the raw device; only then do the layers go.
  TRawDevice::StopCapture();
  TFragmentationLayer::Destroy();
  TRawDevice::Destroy();
  TChannelMonFragmentLayer::Destroy();
  TEncryptionLayer::Destroy();
  TL2Layer::Destroy();
  TProtocolStack::Destroy();
}

}  // extern "C"
