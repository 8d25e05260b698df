// SPDX-License-Identifier: BSD-3-Clause
#define RVL_MODULE "core/n1/raw_device"
#include "core/n1/raw_device.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "core/n1/capture_file.h"
#include "core/n1/hw_address.h"
#include "core/platform/adapter_lock.h"
#include "core/platform/platform_log.h"
#include "core/wire/catalogue.h"

namespace {
std::atomic<TRawDevice*> g_instance{nullptr};

// Both Ethernet types of the management messages.
const std::string kFilter = [] {
  char text[64];
  snprintf(text, sizeof text, "ether proto 0x%04x or ether proto 0x%04x", wire::kEthVendor, wire::kEthHpav);
  return std::string(text);
}();

}  // namespace

TRawDevice* TRawDevice::GetInstance() {
  TRawDevice* d = g_instance.load();
  if (d == nullptr) {
    d = new (std::nothrow) TRawDevice();
    if (d == nullptr) RVL_FATAL("bad_alloc");
    g_instance.store(d);
  }
  return d;
}

void TRawDevice::Destroy() { delete g_instance.exchange(nullptr); }

void TRawDevice::StopCapture() {
  TRawDevice* d = g_instance.load();
  if (d != nullptr) d->stop_threads();
}

TRawDevice::TRawDevice() {
  ICaptureBackend* backend = capture_backend();
  std::vector<TCaptureDeviceInfo> devs;
  std::string err;
  // Without a listing the library runs without adapters: every open fails.
  if (!backend->FindAllDevs(&devs, &err)) {
    dbg("<TRawDevice::%s> adapters cannot be listed: %s", "TRawDevice", err.c_str());
    return;
  }

  // Skipped entries use up their number too.
  int index = 0;
  for (const TCaptureDeviceInfo& dev : devs) {
    ++index;
    if (!dev.name || adapter_name_excluded(*dev.name)) continue;
    auto rec = std::make_unique<tS_Adapter>();
    rec->name = *dev.name;
    if (!backend->HardwareAddress(rec->name, rec->host_mac)) continue;
    rec->handle = backend->Open(rec->name, nullptr);
    if (!rec->handle) continue;
    // Installed before the capture thread runs and before the caller can send:
    // setting a filter drops what the capture ring already holds, so an
    // answer arriving first would be lost. An adapter that takes no filter
    // (it went away in the meantime) is left out like one that cannot be
    // opened.
    if (!rec->handle->SetFilter(kFilter, &err)) {
      dbg("<TRawDevice::%s> '%s' left out: %s", "TRawDevice", rec->name.c_str(), err.c_str());
      continue;
    }
    tS_Adapter* r = rec.get();
    try {
      r->thread = std::thread(&TRawDevice::sniffer_thread, this, r);
    } catch (const std::system_error&) {
      RVL_FATAL("starting thread");
    }
    adapters_.emplace(index, std::move(rec));
  }
}

TRawDevice::~TRawDevice() {
  stop_threads();
  // Handles close with their records.
  adapters_.clear();
}

void TRawDevice::stop_threads() {
  if (threads_stopped_) return;
  threads_stopped_ = true;
  for (auto& entry : adapters_) {
    tS_Adapter* rec = entry.second.get();
    rec->handle->BreakLoop();
    if (rec->thread.joinable()) rec->thread.join();
  }
}

void TRawDevice::sniffer_thread(tS_Adapter* rec) {
  int r = rec->handle->Loop(
      [this, rec](const uint8_t* data, uint32_t caplen) { packet_handler(rec, data, caplen); });
  if (r == -2) return;
  // The adapter went away (unplugged, deleted) or down. Only this adapter is
  // lost: transactions on it find no answer, and a new ravlink_ini opens
  // it again once it is back.
  rec->capturing.store(false);
  dbg("<TRawDevice::%s> capture on '%s' ended (%d): adapter no longer used", "sniffer_thread",
      rec->name.c_str(), r);
}

void TRawDevice::packet_handler(tS_Adapter* rec, const uint8_t* data, uint32_t caplen) {
  captured_.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!rec->active) return;
    if (!raw_frame_accepted(data, caplen, rec->host_mac, rec->station_mac)) return;
  }
  // A recording keeps what the station sent, wanted or not.
  capture_file_record(data, caplen);
  // Another program's traffic or a flood of other confirmations from the
  // station: nothing the layers above would take, so it is neither copied
  // nor handed on.
  const int32_t awaited = awaited_.load(std::memory_order_relaxed);
  if (awaited != kTakeAll && !raw_frame_wanted(data, caplen, static_cast<uint16_t>(awaited))) return;
  // From the Ethernet type on; the type selects the MTYPE.
  TRxPacket pkt = TRxPacket::FromFrame(data + 2 * wire::kEthAddrSize,
                                       static_cast<unsigned short>(caplen - 2 * wire::kEthAddrSize));
  // Straight to the layer above: the stack's bottom is this layer, and a frame
  // must not reach a stack that is not (or no longer) built.
  Handle_Receive(pkt);
}

void TRawDevice::Await(uint16_t cnf_mmtype) { awaited_.store(cnf_mmtype, std::memory_order_relaxed); }

bool TRawDevice::Start(const char* device, const char* station) {
  RVL_ASSERT(device != nullptr);
  RVL_ASSERT(station != nullptr);
  if (station[0] == '\0') RVL_FATAL("STA addr is empty");
  RVL_ASSERT(strlen(station) < sizeof(tS_Adapter::station_mac_text));

  tS_Adapter* found = nullptr;
  for (auto& entry : adapters_) {
    if (entry.second->name == device) {
      found = entry.second.get();
      break;
    }
  }
  if (found == nullptr || !found->capturing.load()) return false;

  std::lock_guard<std::mutex> lock(mu_);
  for (auto& entry : adapters_) entry.second->active = 0;
  memset(found->station_mac_text, 0, sizeof found->station_mac_text);
  memset(found->station_mac, 0, sizeof found->station_mac);
  memcpy(found->station_mac_text, station, strlen(station));
  const bool converted = mac_text_to_bytes(found->station_mac_text, found->station_mac);
  RVL_ASSERT(converted);

  memcpy(addresses_, found->station_mac, 6);
  memcpy(addresses_ + 6, found->host_mac, 6);
  found->active = 1;
  active_ = found;
  // Exchanges on this adapter are now locked against other programs on it.
  platform::AdapterLock::Instance().Select(found->name);
  return true;
}

bool TRawDevice::HasAdapter(const std::string& device) const {
  for (const auto& entry : adapters_)
    if (entry.second->name == device) return entry.second->capturing.load();
  return false;
}

bool TRawDevice::CaptureEnded(const std::string& device) {
  const TRawDevice* d = g_instance.load();
  if (d == nullptr) return false;
  for (const auto& entry : d->adapters_)
    if (entry.second->name == device) return !entry.second->capturing.load();
  return false;
}

std::vector<std::string> TRawDevice::AdapterNames() const {
  std::vector<std::string> names;
  for (const auto& entry : adapters_) names.push_back(entry.second->name);
  return names;
}

void TRawDevice::Transmit(TTxPacket& pkt) {
  unsigned short n = pkt.size();
  if (n < MIN_PAYLOAD || n > MAX_PAYLOAD) return;
  uint8_t frame[MAX_RAW_PACKET_LENGTH];
  tS_Adapter* out = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (active_ == nullptr) return;
    out = active_;
    memcpy(frame, addresses_, sizeof addresses_);
  }
  if (!out->capturing.load()) {
    // No answer could be received: the transaction's time-out reports it.
    dbg("<TRawDevice::%s> capture on '%s' has ended: not sent", "Transmit", out->name.c_str());
    return;
  }
  const uint16_t type = pkt.MTYPE() == MTYPE_HPAV ? MTYPE_HPAV : MTYPE_QRVX;
  frame[12] = static_cast<uint8_t>(type >> 8);
  frame[13] = static_cast<uint8_t>(type & 0xFF);
  memcpy(frame + 14, pkt.ptr(0), n);
  // The layers above write a placeholder there.
  frame[14] = pkt.MMV();
  // Outside mu_: the capture thread hands the answer on while this thread
  // is still in the system call. Send errors are left to the transaction
  // layer's time-out. Adapter records live as long as the instance.
  std::lock_guard<std::mutex> send_lock(out->send_mu);
  out->handle->Send(frame, 14u + n);
  capture_file_record(frame, 14u + n);
}

void TRawDevice::Handle_Receive(TRxPacket& pkt) {
  IProtocolLayer* up = Get_Upper_Layer();
  if (up != nullptr) up->Handle_Receive(pkt);
}
