// SPDX-License-Identifier: BSD-3-Clause
// The process-wide cache of usable adapters behind ravlink_findalldevs and the
// open functions.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/n1/capture_backend.h"

struct tS_ravlink_device {
  // 1-based position in the capture library's list, skipped entries counted,
  // truncated to 8 bits.
  unsigned char index = 0;
  std::string name;
  std::string description;
  std::string mac;  // "%02X:%02X:%02X:%02X:%02X:%02X"
  std::vector<std::string> ips;
};

// Rebuilt by every ravlink_findalldevs and ravlink_ini; the open functions
// fill it when it is empty.
extern std::vector<tS_ravlink_device> _alldevs;

// Reads an adapter's current MAC text; false when it has none.
using MacReader = std::function<bool(const std::string& device, std::string* mac)>;

// Cache entries for a capture-library listing: excluded names and adapters
// without a readable MAC are left out, but still counted in the numbering.
std::vector<tS_ravlink_device> build_device_cache(const std::vector<TCaptureDeviceInfo>& list,
                                                  const MacReader& read_mac);

// Rebuilds _alldevs from the capture backend: the adapters listed now, less
// those whose capture failed in the current stack.
void refresh_device_cache();
// Fills _alldevs unless it holds entries already.
void _ravlink_findalldevs();

// First entry whose MAC text equals mac_text with a-f upper-cased.
const tS_ravlink_device* find_device_by_mac(const std::vector<tS_ravlink_device>& cache,
                                            const char* mac_text);
// First entry whose name equals device exactly.
const tS_ravlink_device* find_device_by_name(const std::vector<tS_ravlink_device>& cache,
                                             const char* device);

// The common open step: password to the encryption layer, raw device onto
// adapter and station. 1 opened, 0 not (and nothing changed).
unsigned char _ravlink_OpenComm(const std::string& device, const char* sta_mac, const char* dpw);
