// SPDX-License-Identifier: BSD-3-Clause
// Library lifecycle and adapter selection: the adapter cache, its exported
// copy, the open functions, MMV selection and versions.
#define RVL_MODULE "core/main"
#include <cstring>
#include <new>

#include "core/adapter_cache.h"
#include "core/mac_text.h"
#include "core/n1/raw_device.h"
#include "core/platform/platform_log.h"
#include "ravlink.h"

std::vector<tS_ravlink_device> _alldevs;

// counter counts every listed adapter, including skipped ones, so an entry keeps its place in the
// capture listing. For example, if the first two adapters are skipped, the third still gets index
// 3.
std::vector<tS_ravlink_device> build_device_cache(const std::vector<TCaptureDeviceInfo>& list,
                                                  const MacReader& read_mac) {
  static const char* const fn = "_ravlink_findalldevs";
  std::vector<tS_ravlink_device> out;
  unsigned int counter = 0;
  for (const TCaptureDeviceInfo& dev : list) {
    ++counter;
    // A missing name becomes empty for the exclusion test and the MAC read, while the entry itself
    // gets a placeholder name.
    const std::string name = dev.name ? *dev.name : std::string();
    if (adapter_name_excluded(name)) continue;
    std::string mac;
    if (!read_mac(name, &mac)) continue;
    dbg("\n\n<%s> mac_addr: '%s'", fn, mac.c_str());

    tS_ravlink_device entry;
    entry.index = static_cast<unsigned char>(counter);
    entry.name = dev.name ? *dev.name : "Unknown device name";
    entry.description = dev.description ? *dev.description : "No description available";
    entry.mac = mac;
    dbg("<%s> name: '%s'", fn, entry.name.c_str());
    dbg("<%s> description: '%s'", fn, entry.description.c_str());
    for (uint32_t addr : dev.ipv4) {
      char text[256];
      _ravlink_iptos(addr, text);
      dbg("<%s> ip: '%s'", fn, text);
      entry.ips.push_back(text);
    }
    out.push_back(std::move(entry));
  }
  return out;
}

void refresh_device_cache() {
  // The cache is cleared first, so a failed listing leaves it empty, and the next open call lists
  // the adapters again through _ravlink_findalldevs.
  _alldevs.clear();
  std::vector<TCaptureDeviceInfo> list;
  std::string err;
  if (!capture_backend()->FindAllDevs(&list, &err)) {
    dbg("<%s> Cannot get device list", "_ravlink_findalldevs");
    return;
  }
  _alldevs = build_device_cache(list, [](const std::string& device, std::string* mac) {
    // An adapter whose capture failed is unusable until the next ravlink_ini.
    if (TRawDevice::CaptureEnded(device)) return false;
    return capture_backend()->MacAddress(device, mac);
  });
}

void _ravlink_findalldevs() {
  if (_alldevs.empty()) refresh_device_cache();
}

const tS_ravlink_device* find_device_by_mac(const std::vector<tS_ravlink_device>& cache,
                                            const char* mac_text) {
  // Only the wanted text is upper-cased, because cached texts come in "%02X" form. Separators are
  // not normalised, so "00-11-22-33-44-55" never matches.
  const std::string wanted = _ravlink_toUpper(mac_text);
  for (const tS_ravlink_device& d : cache)
    if (d.mac == wanted) return &d;
  return nullptr;
}

const tS_ravlink_device* find_device_by_name(const std::vector<tS_ravlink_device>& cache,
                                             const char* device) {
  for (const tS_ravlink_device& d : cache)
    if (d.name == device) return &d;
  return nullptr;
}

namespace {

// T() value-initialises the object, so next and ips pointers start null and the lists end
// correctly. A failed allocation ends in RVL_FATAL instead of an exception.
template <typename T>
T* allocate() {
  T* p = new (std::nothrow) T();
  if (p == nullptr) RVL_FATAL("bad_alloc");
  return p;
}

// Allocated with new[] together with the terminator, which matches the delete[] in
// ravlink_freealldevs.
char* copy_text(const std::string& s) {
  char* p = new (std::nothrow) char[s.size() + 1];
  if (p == nullptr) RVL_FATAL("bad_alloc");
  memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

}  // namespace

extern "C" {

// Only the low 8 bits are kept, so 0x101 selects MMV 1.
void ravlink_set_mmv(unsigned int mmv) { MMV_used = static_cast<unsigned char>(mmv & 0xFF); }

tS_ravlink_if* ravlink_findalldevs(void) {
  // Adapters come and go (a USB adapter pulled out): the list is the
  // current one.
  refresh_device_cache();
  // tail always points at the link to fill next, so nodes keep cache order and the head needs no
  // special case. An empty cache returns null. The caller owns the list and frees it with
  // ravlink_freealldevs.
  tS_ravlink_if* head = nullptr;
  tS_ravlink_if** tail = &head;
  for (const tS_ravlink_device& d : _alldevs) {
    tS_ravlink_if* node = allocate<tS_ravlink_if>();
    node->description = copy_text(d.description);
    node->name = copy_text(d.name);
    node->mac = copy_text(d.mac);
    node->index = d.index;
    tS_ravlink_ipaddr** ip_tail = &node->ips;
    for (const std::string& ip : d.ips) {
      tS_ravlink_ipaddr* a = allocate<tS_ravlink_ipaddr>();
      a->addr = copy_text(ip);
      *ip_tail = a;
      ip_tail = &a->next;
    }
    *tail = node;
    tail = &node->next;
  }
  return head;
}

// A null list is accepted; each node's texts and address list are freed before the node itself.
void ravlink_freealldevs(tS_ravlink_if* list) {
  while (list != nullptr) {
    tS_ravlink_if* next = list->next;
    delete[] list->description;
    delete[] list->name;
    delete[] list->mac;
    tS_ravlink_ipaddr* ip = list->ips;
    while (ip != nullptr) {
      tS_ravlink_ipaddr* ip_next = ip->next;
      delete[] ip->addr;
      delete ip;
      ip = ip_next;
    }
    delete list;
    list = next;
  }
}

unsigned char ravlink_open_by_MAC(const char* adapter_mac, const char* sta_mac, const char* dpw) {
  RVL_ASSERT(adapter_mac != nullptr && sta_mac != nullptr && dpw != nullptr);
  // The cache is filled only when empty, so an adapter that appeared since the last listing is not
  // found until ravlink_findalldevs or ravlink_ini rebuilds it.
  _ravlink_findalldevs();
  const tS_ravlink_device* d = find_device_by_mac(_alldevs, adapter_mac);
  if (d == nullptr) return 0;
  return _ravlink_OpenComm(d->name, sta_mac, dpw);
}

unsigned char ravlink_open_by_devicename(const char* device, const char* sta_mac,
                                         const char* dpw) {
  RVL_ASSERT(device != nullptr && sta_mac != nullptr && dpw != nullptr);
  _ravlink_findalldevs();
  const tS_ravlink_device* d = find_device_by_name(_alldevs, device);
  if (d == nullptr) return 0;
  return _ravlink_OpenComm(d->name, sta_mac, dpw);
}

unsigned char ravlink_getMAC_by_devicename(const char* device, unsigned char len,
                                           unsigned char* mac) {
  RVL_ASSERT(device != nullptr && mac != nullptr);
  // Only a 6-byte buffer is accepted. An entry with an empty MAC text is refused before
  // conversion, because ravlink_ConvertMACAddress asserts success.
  if (len != 6) return 0;
  _ravlink_findalldevs();
  const tS_ravlink_device* d = find_device_by_name(_alldevs, device);
  if (d == nullptr || d->mac.empty()) return 0;
  ravlink_ConvertMACAddress(d->mac.c_str(), mac);
  return 1;
}

void ravlink_version(tS_ravlink_version* version) {
  RVL_ASSERT(version != nullptr);
  version->major = 1;
  version->minor = 23;
  version->build = 13509;
  version->reserved = 0;
}

const char* ravlink_pcap_version(void) { return capture_backend()->Version(); }

}  // extern "C"
