// SPDX-License-Identifier: BSD-3-Clause
// Classifier rule sets of a CSPEC: the builders, encoding, decoding and
// release.
#define RVL_MODULE "core/n3/conn_mngr/classifier"
#include <cstring>

#include "core/n3/conn_mngr/conn_mngr.h"

namespace conn_mngr {
namespace {

// NumRules travels in one byte, so 255 is the most a set may hold.
constexpr unsigned kMaxRules = 0xFF;  // the count is one byte

// Appends at the tail without touching NumRules, which each caller increments itself; the node is
// zero-initialised, so next starts null and a zero-length rule keeps a null body.
st_ClassifierRule* cr_append(tS_ClassifierRuleSet* set, uint8_t fr, uint8_t type, uint8_t len, const uint8_t* body) {
  st_ClassifierRule* r = N3_NEW(st_ClassifierRule);
  r->F_R = fr;
  r->Type = type;
  r->Length = len;
  if (len != 0) {
    r->body = N3_NEW_ARRAY(unsigned char, len);
    std::memcpy(r->body, body, len);
  }
  if (set->head == nullptr) {
    set->head = r;
  } else {
    set->tail->next = r;
  }
  set->tail = r;
  return r;
}

// Address rules: the body is the address as given.
void AddAddress(tE_ClassifierRule type, const unsigned char* addr, unsigned addr_len, unsigned char fr,
                tS_CSPEC* cspec) {
  RVL_ASSERT(cspec != nullptr);
  RVL_ASSERT(addr != nullptr);
  tS_ClassifierRuleSet& set = cspec->ClassifierRules;
  const unsigned size = ravlink_classifier_size(type);
  // A type whose size differs from the address length, or a version above 1, is fatal rather than
  // refused.
  if (size != addr_len) RVL_FATAL("%d", static_cast<int>(size));
  if (set.Version > 1) RVL_FATAL("version: %d", set.Version);
  // A 256th rule would wrap the count on the wire.
  RVL_ASSERT(set.NumRules < kMaxRules);
  ++set.NumRules;
  // F_R is stored as 0 outside version 1, which matches cr_toPkt writing it only for version 1.
  cr_append(&set, set.Version == 1 ? fr : 0, static_cast<uint8_t>(type), static_cast<uint8_t>(size), addr);
}

}  // namespace

void cr_free(tS_ClassifierRuleSet* set) {
  st_ClassifierRule* r = set->head;
  while (r != nullptr) {
    st_ClassifierRule* next = r->next;
    // Deleting the null body of a zero-length rule does nothing.
    delete[] r->body;
    delete r;
    r = next;
  }
  set->head = set->tail = nullptr;
  set->NumRules = 0;
}

void cr_toPkt(TOctetStream& out, const tS_ClassifierRuleSet& set) {
  out.push_back(set.Version);
  // The count byte is NumRules, not a walk of the list, so the two must agree; for version 1 with
  // one IPv4 rule the output is 2 + 3 + 4 = 9 bytes.
  out.push_back(set.NumRules);
  for (const st_ClassifierRule* r = set.head; r != nullptr; r = r->next) {
    if (set.Version == 1) out.push_back(r->F_R);
    out.push_back(r->Type);
    out.push_back(r->Length);
    for (unsigned i = 0; i < r->Length; ++i) out.push_back(r->body[i]);
  }
}

bool ReadClassifierRuleSet(n3::Confirmation& c, tS_ClassifierRuleSet* set) {
  set->head = set->tail = nullptr;
  set->Version = c.u8();
  const uint8_t n = c.u8();
  set->NumRules = 0;
  for (unsigned i = 0; i < n && c.ok(); ++i) {
    const uint8_t fr = set->Version == 1 ? c.u8() : 0;
    const uint8_t type = c.u8();
    const uint8_t len = c.u8();
    // A one-byte length never exceeds 255, so this buffer holds any rule body.
    uint8_t body[0xFF];
    c.bytes(body, len);
    // A rule cut short by the end of the confirmation is not appended.
    if (!c.ok()) break;
    cr_append(set, fr, type, len, body);
    ++set->NumRules;
  }
  if (!c.ok()) {
    // Rules read before the failure are released, leaving the set empty.
    cr_free(set);
    return false;
  }
  return true;
}

}  // namespace conn_mngr

extern "C" {

unsigned char Add_ClassifierRule_Number(tE_ClassifierRule type, unsigned int value, unsigned char fr,
                                        tS_CSPEC* cspec) {
  RVL_ASSERT(cspec != nullptr);
  tS_ClassifierRuleSet& set = cspec->ClassifierRules;
  const unsigned size = ravlink_classifier_size(type);
  // Unlike the address builders, bad input gives 0 rather than a fatal error; only sizes of 1 to 3
  // bytes fit body.
  if (size < 1 || size > 3 || set.Version > 1 || set.NumRules >= conn_mngr::kMaxRules) return 0;
  // Rule values travel most significant byte first.
  uint8_t body[3];
  // Example: value 0x123456 with size 2 keeps the low two bytes, giving the body 34 56.
  for (unsigned i = 0; i < size; ++i) body[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
  conn_mngr::cr_append(&set, set.Version == 1 ? fr : 0, static_cast<uint8_t>(type), static_cast<uint8_t>(size),
                       body);
  ++set.NumRules;
  return 1;
}

void Add_ClassifierRule_MACaddr(tE_ClassifierRule type, const unsigned char* mac, unsigned char fr,
                                tS_CSPEC* cspec) {
  // The fixed lengths 6, 4 and 16 are checked against the type's size inside AddAddress.
  conn_mngr::AddAddress(type, mac, 6, fr, cspec);
}

void Add_ClassifierRule_IPv4(tE_ClassifierRule type, const unsigned char* ip, unsigned char fr, tS_CSPEC* cspec) {
  conn_mngr::AddAddress(type, ip, 4, fr, cspec);
}

void Add_ClassifierRule_IPv6(tE_ClassifierRule type, const unsigned char* ip, unsigned char fr, tS_CSPEC* cspec) {
  conn_mngr::AddAddress(type, ip, 16, fr, cspec);
}

}  // extern "C"
