// SPDX-License-Identifier: BSD-3-Clause
// Ethernet addresses of adapters and stations, below the C functions that
// present them as text.
#pragma once

#include <cstdint>
#include <string>

// The adapter's current Ethernet address from the operating system; false
// when it has none (not an Ethernet adapter, or gone).
bool os_hardware_address(const std::string& device, uint8_t mac[6]);

// "%02X:%02X:%02X:%02X:%02X:%02X"
std::string mac_bytes_to_text(const uint8_t mac[6]);

// MAC text to bytes: the hex digits without the colons read as one number,
// whose low 48 bits are the address, first byte highest. False when the
// text holds no digit at all.
bool mac_text_to_bytes(const char* text, uint8_t mac[6]);
