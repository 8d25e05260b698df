// SPDX-License-Identifier: BSD-3-Clause
// MAC texts, IPv4 texts and reading an adapter's own address.
#pragma once

#include <cstdint>
#include <string>

std::string _ravlink_toUpper(const std::string& text);
std::string _ravlink_trimAchar(const std::string& text, char c);
void _ravlink_unpack(unsigned char out[6], int64_t value);
// addr: the IPv4 address in network byte order.
void _ravlink_iptos(uint32_t addr, char out[256]);

// "%02X:%02X:%02X:%02X:%02X:%02X"
std::string format_mac(const unsigned char mac[6]);
