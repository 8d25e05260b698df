#define RVL_MODULE "core/main"
#include "core/mac_text.h"

#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/n2/platform_log.h"
#include "ravlink.h"

std::string _ravlink_toUpper(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string _ravlink_trimAchar(const std::string& text, char c) {
  std::string out;
  for (char x : text)
    if (x != c) out.push_back(x);
  return out;
}

void _ravlink_unpack(unsigned char out[6], int64_t value) {
  for (int i = 0; i < 6; ++i) out[i] = static_cast<unsigned char>((value >> (8 * (5 - i))) & 0xFF);
}

void _ravlink_iptos(uint32_t addr, char out[256]) {
  memset(out, 0, 256);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&addr);
  snprintf(out, 256, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

std::string format_mac(const unsigned char mac[6]) {
  char buf[20];
  snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3],
           mac[4], mac[5]);
  return buf;
}

extern "C" {

unsigned char ravlink_checkMacAddrFormat(const char* text) {
  RVL_ASSERT(text != nullptr);
  size_t len = strlen(text);
  if (len < 11 || len > 17) return 0;
  int colons = 0;
  int group = 0;
  int groups = 1;
  for (size_t i = 0; i < len; ++i) {
    char c = text[i];
    if (c == ':') {
      if (group == 0) return 0;
      ++colons;
      ++groups;
      group = 0;
      continue;
    }
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return 0;
    if (++group > 2) return 0;
  }
  return (colons == 5 && groups == 6 && group > 0) ? 1 : 0;
}

void ravlink_ConvertMACAddress(const char* text, unsigned char* mac) {
  RVL_ASSERT(text != nullptr && mac != nullptr);
  std::string digits = _ravlink_trimAchar(text, ':');
  RVL_ASSERT(!digits.empty());
  int64_t value = static_cast<int64_t>(strtoull(digits.c_str(), nullptr, 16));
  _ravlink_unpack(mac, value);
}

unsigned char ravlink_GetMacAddress(const char* device, char* out) {
  RVL_ASSERT(device != nullptr && out != nullptr);
  struct ifreq ifr;
  if (strlen(device) >= sizeof ifr.ifr_name) return 0;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  memset(&ifr, 0, sizeof ifr);
  strncpy(ifr.ifr_name, device, sizeof ifr.ifr_name - 1);
  int r = ioctl(fd, SIOCGIFHWADDR, &ifr);
  close(fd);
  // Only Ethernet adapters have the 6-byte address the stations talk to.
  if (r != 0 || ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER) return 0;
  std::string text = format_mac(reinterpret_cast<const unsigned char*>(ifr.ifr_hwaddr.sa_data));
  memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

}  // extern "C"
