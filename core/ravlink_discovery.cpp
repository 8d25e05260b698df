// SPDX-License-Identifier: BSD-3-Clause
// Discovery: broadcast vendor discovery requests on one adapter with a
// capture handle of its own and collect the stations that answer.
//
// Request (60 bytes):                  Reply (bytes read):
//   0-5   FF FF FF FF FF FF              6-11  station address
//   6-11  adapter address                14    station MMV
//   12-13 89 12                          15-16 MMTYPE DISCOVERY.CNF, LSB first
//   14    MMV 1                          23    kind
//   15-16 MMTYPE DISCOVERY.REQ, LSB 1st  24    text length n
//   17-18 fragmentation info 0           25..  n text bytes
//   19-21 OUI 00 1F 84
//   22    01
//   23-38 signature
//   39-59 zero
#define RVL_MODULE "core/ravlink_discovery"
#include "core/ravlink_discovery.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/n1/capture_backend.h"
#include "core/n1/capture_file.h"
#include "core/platform/platform_log.h"
#include "core/wire/byte_reader.h"
#include "core/wire/catalogue.h"
#include "core/wire/frame.h"
#include "core/wire/mm_header.h"

std::map<uint64_t, ts_kivra_node*> DiscoveredNodes;

namespace {

constexpr unsigned short kRequestSize = 60;
using wire::kMaxCapturedFrame;
constexpr unsigned short kDiscoveryReply = wire::msg::DISCOVERY_CNF.req;
constexpr uint32_t kReplyTextOffset = 25;
constexpr useconds_t kPassPauseUs = 10000;

const unsigned char KivraSignature[16] = {0x5E, 0x21, 0xC4, 0x90, 0x7B, 0x3A, 0xD2, 0x18,
                                          0x66, 0xF0, 0x0C, 0x9D, 0x41, 0xB7, 0xE5, 0x2A};

void free_pnode(ts_kivra_node* node) {
  delete[] node->text;
  delete node;
}

void send_broadcast(ICaptureHandle* handle, unsigned char* buf, const char* adapter_mac) {
  ravlink_ConvertMACAddress(adapter_mac, buf + 6);
  if (handle->Send(buf, kRequestSize) != 0) dbg("Unable to send packet");
  capture_file_record(buf, kRequestSize);
}

// Appends a new station to the result list; a repeated reply is dropped.
void packet_handler(const uint8_t* data, uint32_t caplen, ts_kivra_node*** tail) {
  if (data == nullptr || caplen < 1 || caplen > kMaxCapturedFrame) return;
  ts_kivra_node* node = ravlink_extractdiscoveredinfo(data, caplen);
  if (node == nullptr) return;
  uint64_t key = Pack_MacAdd(node->mac);
  if (DiscoveredNodes.count(key) != 0) {
    free_pnode(node);
    return;
  }
  dbg("%s(): Discovered Node:", "ravlink_discovery");
  DiscoveredNodes[key] = node;
  **tail = node;
  *tail = &node->next;
}

struct AdapterList {
  tS_ravlink_if* head = nullptr;
  ~AdapterList() { ravlink_freealldevs(head); }
};

}  // namespace

uint64_t Pack_MacAdd(const unsigned char mac[6]) {
  uint64_t key = 0;
  for (int i = 5; i >= 0; --i) key = (key << 8) | mac[i];
  return key;
}

extern "C" {

unsigned char ravlink_init_discoverytxbuffer(unsigned char* buf, unsigned short size) {
  RVL_ASSERT(buf != nullptr);
  if (size < kRequestSize) return 0;
  memset(buf, 0, kRequestSize);
  memset(buf, 0xFF, 6);
  buf[12] = static_cast<unsigned char>(wire::msg::DISCOVERY_REQ.mtype >> 8);
  buf[13] = static_cast<unsigned char>(wire::msg::DISCOVERY_REQ.mtype & 0xFF);
  ByteWriter header(wire::kMmHeaderSize + wire::kOuiSize);
  wire::WriteMmHeader(header, 1, wire::msg::DISCOVERY_REQ.req, 0, true);
  memcpy(buf + wire::kEthHeaderSize, header.data().data(), header.size());
  buf[22] = 0x01;
  memcpy(buf + 23, KivraSignature, sizeof KivraSignature);
  return 1;
}

ts_kivra_node* ravlink_extractdiscoveredinfo(const unsigned char* frame, uint32_t caplen) {
  RVL_ASSERT(frame != nullptr);
  // Too short to hold the kind and the text length: not a reply.
  if (caplen < kReplyTextOffset) return nullptr;
  ByteReader r(frame, caplen);
  r.skip(6);  // destination
  unsigned char mac[6];
  r.bytes(mac, sizeof mac);
  r.skip(2);  // Ethernet type
  const unsigned char mmv = r.u8();
  if (r.u16le() != kDiscoveryReply) return nullptr;
  r.skip(6);  // fragmentation information, OUI, one byte
  const unsigned char kind = r.u8();
  const unsigned int n = r.u8();
  if (!r.ok()) return nullptr;
  ts_kivra_node* node = new (std::nothrow) ts_kivra_node();
  if (node == nullptr) RVL_FATAL("bad_alloc");
  memcpy(node->mac, mac, 6);
  node->mmv = mmv;
  node->kind = kind;
  if (n != 0) {
    node->text = new (std::nothrow) char[n + 1]();
    if (node->text == nullptr) RVL_FATAL("bad_alloc");
    // A length running past the captured frame keeps what was captured.
    const size_t captured = r.remaining();
    r.bytes(node->text, n < captured ? n : captured);
  }
  return node;
}

ts_kivra_node* ravlink_freediscoveryinfo(ts_kivra_node* list) {
  while (list != nullptr) {
    ts_kivra_node* next = list->next;
    free_pnode(list);
    list = next;
  }
  return nullptr;
}

}  // extern "C"

namespace {

// quiet_ms 0: listens for the whole time_ms. Otherwise ends as soon as no new
// station has answered for quiet_ms (counted from the start until the first).
ts_kivra_node* discover(const char* adapter_mac, uint32_t time_ms, uint32_t quiet_ms) {
  static const char* const fn = "ravlink_discovery";
  RVL_ASSERT(adapter_mac != nullptr);
  char mac[20] = {0};
  for (size_t i = 0; i < 17 && adapter_mac[i] != '\0'; ++i)
    mac[i] = static_cast<char>(toupper(static_cast<unsigned char>(adapter_mac[i])));
  DiscoveredNodes.clear();
  if (!ravlink_checkMacAddrFormat(mac)) {
    dbg("%s(): ravlink_checkMacAddrFormat failed!", fn);
    return nullptr;
  }

  AdapterList adapters;
  adapters.head = ravlink_findalldevs();
  const tS_ravlink_if* adapter = adapters.head;
  while (adapter != nullptr && strncmp(adapter->mac, mac, 17) != 0) adapter = adapter->next;
  if (adapter == nullptr) {
    dbg("%s(): interface doesn't exist!", fn);
    return nullptr;
  }

  std::string err;
  std::unique_ptr<ICaptureHandle> handle = capture_backend()->Open(adapter->name, &err);
  if (!handle) {
    dbg("%s(): interface '%s' was not opened properly (err: %s)", fn, adapter->name, err.c_str());
    return nullptr;
  }
  char proto[32];
  snprintf(proto, sizeof proto, " and ether proto 0x%04x", wire::msg::DISCOVERY_CNF.mtype);
  if (!handle->SetFilter(std::string("ether dst ") + mac + proto, &err)) {
    dbg("%s(): pcap_compile failed!", fn);
    return nullptr;
  }
  unsigned char request[kRequestSize];
  if (!ravlink_init_discoverytxbuffer(request, sizeof request)) {
    dbg("%s(): ravlink_init_discoverytxbuffer failed!", fn);
    return nullptr;
  }

  ts_kivra_node* head = nullptr;
  ts_kivra_node** tail = &head;
  const uint32_t start = monotonic_ms();
  uint32_t last_new = start;
  auto quiet = [&] { return quiet_ms != 0 && static_cast<uint32_t>(monotonic_ms() - last_new) >= quiet_ms; };
  do {
    send_broadcast(handle.get(), request, mac);
    // Every reply waiting now, so that a network of many stations is found
    // within one listening time; bounded by it when replies keep coming.
    const uint8_t* data = nullptr;
    uint32_t caplen = 0;
    while (handle->Next(&data, &caplen) == 1) {
      capture_file_record(data, caplen);
      ts_kivra_node** before = tail;
      packet_handler(data, caplen, &tail);
      if (tail != before) last_new = monotonic_ms();
      if (static_cast<uint32_t>(monotonic_ms() - start) > time_ms) break;
    }
    if (quiet()) break;
    usleep(kPassPauseUs);
  } while (static_cast<uint32_t>(monotonic_ms() - start) <= time_ms && !quiet());
  return head;
}

}  // namespace

extern "C" {

ts_kivra_node* ravlink_discovery(const char* adapter_mac, uint32_t time_ms) {
  return discover(adapter_mac, time_ms, 0);
}

ts_kivra_node* ravlink_discovery_until_quiet(const char* adapter_mac, uint32_t time_ms, uint32_t quiet_ms) {
  RVL_ASSERT(quiet_ms != 0);
  return discover(adapter_mac, time_ms, quiet_ms);
}

}  // extern "C"
