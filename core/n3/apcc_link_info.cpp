// APCC_LINK_INFO: the global links the central coordinator manages, each
// with its connection specification and bit-loading estimate intervals.
#define RVL_MODULE "core/n3/apcc_link_info"
#include "core/n3/n3_diag.h"

namespace {

// Vendor parameters travel inside a QMP of their own: OUI, then
// sub-parameters [n][id][n bytes].
constexpr uint8_t kFidVendor = 0x0F;
constexpr uint8_t kFidVendorAlt = 0x86;
constexpr uint8_t kOui[3] = {0x00, 0x1F, 0x84};
constexpr size_t kMinVendorBody = 6;
constexpr unsigned kVendorParam = 0xFF00;

bool IsVendor(uint8_t fid) { return fid == kFidVendor || fid == kFidVendorAlt; }

// QMP and rule nodes own their bodies.
template <class Node>
void FreeWithBodies(Node* n) {
  while (n != nullptr) {
    Node* next = n->next;
    delete[] n->body;
    delete n;
    n = next;
  }
}

void FreeCSPEC(tS_CSPEC* s) {
  FreeWithBodies(s->Forward_QMP_head);
  FreeWithBodies(s->Reverse_QMP_head);
  FreeWithBodies(s->ClassifierRules.head);
  s->Forward_QMP_head = s->Forward_QMP_tail = nullptr;
  s->Reverse_QMP_head = s->Reverse_QMP_tail = nullptr;
  s->ClassifierRules.head = s->ClassifierRules.tail = nullptr;
  s->ClassifierRules.NumRules = 0;
}

void FreeLinks(st_GlobalLinkInfo* l) {
  while (l != nullptr) {
    st_GlobalLinkInfo* next = l->next;
    FreeCSPEC(&l->CSPEC);
    n3::FreeList(l->BLE1);
    n3::FreeList(l->BLE2);
    delete l;
    l = next;
  }
}

// Links in confirmation order; everything below them is released with them
// unless handed out.
using LinkList = n3::ListBuilder<st_GlobalLinkInfo, &FreeLinks>;

// QMP list of a direction: 0 forward, anything else reverse.
st_QMP*& Head(tS_CSPEC& s, uint8_t dir) { return dir == 0 ? s.Forward_QMP_head : s.Reverse_QMP_head; }
st_QMP*& Tail(tS_CSPEC& s, uint8_t dir) { return dir == 0 ? s.Forward_QMP_tail : s.Reverse_QMP_tail; }

void QmpAppend(tS_CSPEC& s, uint8_t dir, st_QMP* q) {
  (Head(s, dir) == nullptr ? Head(s, dir) : Tail(s, dir)->next) = q;
  Tail(s, dir) = q;
}

// Null for an empty body.
unsigned char* CopyBytes(const uint8_t* p, size_t n) {
  if (n == 0) return nullptr;
  unsigned char* b = N3_NEW_ARRAY(unsigned char, n);
  std::memcpy(b, p, n);
  return b;
}

// Adds a parameter to direction dir. Vendor parameters (fid 0xFF00 and up)
// join the direction's vendor QMP, which is created on first use; false when
// they would grow it past the 255 bytes its LEN can count.
bool QmpAdd(tS_CSPEC& s, unsigned fid, uint8_t n, const uint8_t* bytes, uint8_t dir) {
  if (fid < 0x100) {
    st_QMP* q = N3_NEW(st_QMP);
    q->F_R = dir;
    q->LEN = n;
    q->FID = static_cast<unsigned char>(fid);
    q->body = CopyBytes(bytes, n);
    QmpAppend(s, dir, q);
    return true;
  }
  st_QMP* v = Head(s, dir);
  while (v != nullptr && !IsVendor(v->FID)) v = v->next;
  if (v == nullptr) {
    v = N3_NEW(st_QMP);
    v->F_R = dir;
    v->LEN = sizeof kOui;
    v->FID = kFidVendor;
    v->body = CopyBytes(kOui, sizeof kOui);
    QmpAppend(s, dir, v);
  }
  const size_t len = v->LEN + 2u + n;
  if (len > 0xFF) return false;
  unsigned char* body = N3_NEW_ARRAY(unsigned char, len);
  std::memcpy(body, v->body, v->LEN);
  body[v->LEN] = n;
  body[v->LEN + 1] = static_cast<unsigned char>(fid & 0xFF);
  if (n != 0) std::memcpy(body + v->LEN + 2, bytes, n);
  delete[] v->body;
  v->body = body;
  v->LEN = static_cast<unsigned char>(len);
  return true;
}

// OUI, then sub-parameters [n][id][n bytes] that fill the body exactly.
bool ReadVendorQmp(tS_CSPEC& s, const uint8_t* body, uint8_t len, uint8_t dir) {
  if (len < kMinVendorBody || std::memcmp(body, kOui, sizeof kOui) != 0) {
    dbg("OUI mismatch");
    return false;
  }
  ByteReader r(body + sizeof kOui, len - sizeof kOui);
  while (r.ok() && r.remaining() != 0) {
    const uint8_t n = r.u8();
    const uint8_t id = r.u8();
    const uint8_t* sub = r.cursor();
    r.skip(n);
    if (!r.ok() || !QmpAdd(s, kVendorParam | id, n, sub, dir)) return false;
  }
  return r.ok();
}

// Valid_CINFO, then four bytes when it is non-zero; each byte counts
// against what CSPEC_LEN leaves.
bool ReadCINFO(n3::Confirmation& c, tS_CINFO& ci, size_t& remaining) {
  if (remaining < 1) return false;
  ci.Valid_CINFO = c.u8();
  remaining -= 1;
  if (ci.Valid_CINFO == 0) return true;
  if (remaining < 4) return false;
  ci.MAC_Service_Type = c.u8();
  ci.User_Priority = c.u8();
  ci.ATS_to_HLE = c.u8();
  ci.Smoothing = c.u8();
  remaining -= 4;
  return true;
}

//  CSPEC_LEN (2) | forward CINFO | reverse CINFO | QMPs [F_R][LEN][FID][LEN bytes]
// CSPEC_LEN counts all of it; a block that runs past it, or past the
// confirmation, rejects the CSPEC. s is zero-filled and owned by its link.
bool ReadCSPEC(n3::Confirmation& c, tS_CSPEC& s) {
  const uint16_t cspec_len = c.u16();
  if (!c.ok() || cspec_len < 2) return false;
  size_t remaining = cspec_len - 2u;
  if (!ReadCINFO(c, s.Forward_CINFO, remaining) || !ReadCINFO(c, s.Reverse_CINFO, remaining)) return false;
  while (remaining != 0) {
    if (remaining < 3) return false;
    const uint8_t dir = c.u8();
    const uint8_t len = c.u8();
    const uint8_t fid = c.u8();
    remaining -= 3;
    if (!c.ok() || remaining < len || c.size() - c.pos() < len) return false;
    const uint8_t* body = c.data() + c.pos();
    c.skip(len);
    remaining -= len;
    if (!(IsVendor(fid) ? ReadVendorQmp(s, body, len, dir) : QmpAdd(s, fid, len, body, dir))) return false;
  }
  s.CSPEC_LEN = cspec_len;
  return c.ok();
}

// Count (1), then count intervals of 3 bytes: 16-bit end | BLE.
bool ReadIntervals(n3::Confirmation& c, unsigned char* num, st_BLEInterval** list) {
  const uint8_t n = c.u8();
  if (!c.ok() || c.size() - c.pos() < 3u * n) return false;
  n3::ListBuilder<st_BLEInterval> ble;
  for (unsigned i = 0; i < n; ++i) {
    st_BLEInterval* e = ble.append(N3_NEW(st_BLEInterval));
    e->EndTime = c.u16();
    e->BLE = c.u8();
  }
  *num = n;
  *list = ble.release();
  return c.ok();
}

//  LinkId (2) | HasExtId | [ExtId (2)] | Byte0 | Byte1 | HasBLE1 | HasBLE2
//  | CSPEC | [NumBLE1 | intervals] | [NumBLE2 | intervals]
bool ReadLink(n3::Confirmation& c, st_GlobalLinkInfo& l) {
  l.LinkId = c.u16();
  l.HasExtId = c.u8();
  if (l.HasExtId != 0) l.ExtId = c.u16();
  l.Byte0 = c.u8();
  l.Byte1 = c.u8();
  l.HasBLE1 = c.u8();
  l.HasBLE2 = c.u8();
  if (!c.ok() || !ReadCSPEC(c, l.CSPEC)) return false;
  if (l.HasBLE1 != 0 && !ReadIntervals(c, &l.NumBLE1, &l.BLE1)) return false;
  if (l.HasBLE2 != 0 && !ReadIntervals(c, &l.NumBLE2, &l.BLE2)) return false;
  return c.ok();
}

}  // namespace

extern "C" {

void Exec_APCC_LINK_INFO(tS_APCC_LINK_INFO_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APCC_LINK_INFO);
  // Count (1), then count links of variable length.
  n3::Execute(n3::APCC_LINK_INFO, req, result, [](n3::Confirmation& c, tS_APCC_LINK_INFO_Result& r) {
    if (c.size() == 0) return false;
    const uint8_t n = c.u8();
    LinkList links;
    for (unsigned i = 0; i < n; ++i) {
      // Linked before it is filled, so a rejected link is released too.
      if (!ReadLink(c, *links.append(N3_NEW(st_GlobalLinkInfo)))) return false;
    }
    r.cnf.NumLinks = n;
    r.cnf.Links = links.release();
    return true;
  });
}

void Free_APCC_LINK_INFO_CNF(tS_APCC_LINK_INFO_CNF* cnf) {
  RVL_ASSERT(cnf != nullptr);
  if (cnf->NumLinks != 0) {
    FreeLinks(cnf->Links);
    cnf->Links = nullptr;
    cnf->NumLinks = 0;
  }
}

}  // extern "C"
