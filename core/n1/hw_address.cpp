// SPDX-License-Identifier: BSD-3-Clause
#include "core/n1/hw_address.h"

#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool os_hardware_address(const std::string& device, uint8_t mac[6]) {
  struct ifreq ifr;
  // The name must leave room for its terminating zero, which the memset below supplies after the
  // memcpy copies the name.
  if (device.size() >= sizeof ifr.ifr_name) return false;
  // This datagram socket only carries the SIOCGIFHWADDR request and is closed before the result is
  // checked.
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  memset(&ifr, 0, sizeof ifr);
  memcpy(ifr.ifr_name, device.c_str(), device.size());
  int r = ioctl(fd, SIOCGIFHWADDR, &ifr);
  close(fd);
  // Only Ethernet adapters have the 6-byte address the stations talk to.
  if (r != 0 || ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER) return false;
  memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
  return true;
}

std::string mac_bytes_to_text(const uint8_t mac[6]) {
  char buf[20];
  snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
           mac[4], mac[5]);
  return buf;
}

bool mac_text_to_bytes(const char* text, uint8_t mac[6]) {
  std::string digits;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p != ':') digits.push_back(*p);
  if (digits.empty()) return false;
  // Example: "00:1A:2B:3C:4D:5E" leaves the digits "001A2B3C4D5E", the number 0x001A2B3C4D5E;
  // mac[0] takes bits 47..40 (0x00) and mac[5] bits 7..0 (0x5E).
  const int64_t value = static_cast<int64_t>(strtoull(digits.c_str(), nullptr, 16));
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>((value >> (8 * (5 - i))) & 0xFF);
  return true;
}
