// SPDX-License-Identifier: BSD-3-Clause
// QMP lists of a CSPEC: the builders, the vendor QMP that gathers
// vendor-specific parameters, encoding and release.
#define RVL_MODULE "core/n3/conn_mngr/qmp"
#include <cstring>

#include "core/n3/conn_mngr/conn_mngr.h"

namespace conn_mngr {
namespace {

constexpr unsigned kMaxLen = 0xFF;  // LEN is one byte
constexpr unsigned kVendorHead = sizeof kOui;

st_QMP*& Head(tS_CSPEC* c, uint8_t dir) { return dir == 0 ? c->FwdQMP_head : c->RevQMP_head; }
st_QMP*& Tail(tS_CSPEC* c, uint8_t dir) { return dir == 0 ? c->FwdQMP_tail : c->RevQMP_tail; }

// Appends a QMP with a copy of n bytes to the list of dir.
st_QMP* qmp_init(uint8_t fid, uint8_t n, const uint8_t* bytes, uint8_t dir, tS_CSPEC* c) {
  st_QMP* q = N3_NEW(st_QMP);
  q->F_R = dir;
  q->LEN = n;
  q->FID = fid;
  if (n != 0) {
    q->body = N3_NEW_ARRAY(unsigned char, n);
    std::memcpy(q->body, bytes, n);
  }
  if (Head(c, dir) == nullptr) {
    Head(c, dir) = q;
  } else {
    Tail(c, dir)->next = q;
  }
  Tail(c, dir) = q;
  return q;
}

// Grows a vendor QMP's body by the sub-parameter [n][id][bytes].
void qmp_append_vendorspec(st_QMP* q, uint8_t id, uint8_t n, const uint8_t* bytes) {
  const unsigned len = q->LEN + 2u + n;
  unsigned char* body = N3_NEW_ARRAY(unsigned char, len);
  if (q->LEN != 0) std::memcpy(body, q->body, q->LEN);
  body[q->LEN] = n;
  body[q->LEN + 1] = id;
  if (n != 0) std::memcpy(body + q->LEN + 2, bytes, n);
  delete[] q->body;
  q->body = body;
  q->LEN = static_cast<unsigned char>(len);
}

void FreeQmps(st_QMP* q) {
  while (q != nullptr) {
    st_QMP* next = q->next;
    delete[] q->body;
    delete q;
    q = next;
  }
}

}  // namespace

bool qmp_add(unsigned fid, uint8_t n, const uint8_t* bytes, uint8_t dir, tS_CSPEC* c, bool grow_len) {
  // Room is kept for the CINFO bodies not yet set, which grow CSPEC_LEN too.
  const unsigned reserve = (c->Forward_CINFO.Valid_CINFO == 0 ? 4u : 0u) + (c->Reverse_CINFO.Valid_CINFO == 0 ? 4u : 0u);
  const auto fits = [&](unsigned add) { return !grow_len || c->CSPEC_LEN + add + reserve <= 0xFFFFu; };
  const auto grow = [&](unsigned add) {
    if (grow_len) c->CSPEC_LEN = static_cast<unsigned short>(c->CSPEC_LEN + add);
  };
  if (fid < 256) {
    if (!fits(3u + n)) return false;
    qmp_init(static_cast<uint8_t>(fid), n, bytes, dir, c);
    grow(3u + n);
    return true;
  }
  const uint8_t id = static_cast<uint8_t>(fid & 0xFF);
  // The first vendor QMP with room takes it, so a list decoded from its own
  // encoding groups the sub-parameters as they were built.
  for (st_QMP* q = Head(c, dir); q != nullptr; q = q->next) {
    if (IsVendorFid(q->FID) && q->LEN + 2u + n <= kMaxLen) {
      if (!fits(2u + n)) return false;
      qmp_append_vendorspec(q, id, n, bytes);
      grow(2u + n);
      return true;
    }
  }
  if (kVendorHead + 2u + n > kMaxLen || !fits(3u + kVendorHead + 2u + n)) return false;
  st_QMP* q = qmp_init(kFidVendor, kVendorHead, kOui, dir, c);
  qmp_append_vendorspec(q, id, n, bytes);
  grow(3u + q->LEN);
  return true;
}

void cspec_free(tS_CSPEC* c) {
  FreeQmps(c->FwdQMP_head);
  FreeQmps(c->RevQMP_head);
  c->FwdQMP_head = c->FwdQMP_tail = nullptr;
  c->RevQMP_head = c->RevQMP_tail = nullptr;
}

void qmp_toPkt(TOctetStream& out, const st_QMP* q) {
  for (; q != nullptr; q = q->next) {
    out.push_back(q->F_R);
    out.push_back(q->LEN);
    out.push_back(q->FID);
    for (unsigned i = 0; i < q->LEN; ++i) out.push_back(q->body[i]);
  }
}

}  // namespace conn_mngr

namespace {

// The refusals both QMP builders share.
bool MayAdd(tE_QmpParam fid, uint8_t dir, const tS_CSPEC* c) {
  const tS_CINFO& ci = dir == 0 ? c->Forward_CINFO : c->Reverse_CINFO;
  return ci.MacServiceType != 3 && ravlink_qmp_wr(fid) != 0;
}

}  // namespace

extern "C" {

unsigned char Add_QMP_Number(tE_QmpParam fid, unsigned int value, unsigned char dir, tS_CSPEC* cspec) {
  RVL_ASSERT(cspec != nullptr);
  if (!MayAdd(fid, dir, cspec)) return 0;
  const unsigned size = ravlink_qmp_size(fid);
  if (size > 4) return 0;
  if (size == 0) RVL_FATAL("%d", static_cast<int>(size));
  // UnpackValue: least significant byte first.
  uint8_t bytes[4];
  for (unsigned i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return conn_mngr::qmp_add(static_cast<unsigned>(fid), static_cast<uint8_t>(size), bytes, dir, cspec) ? 1 : 0;
}

unsigned char Add_QMP_Stream(tE_QmpParam fid, unsigned char len, const unsigned char* bytes, unsigned char dir,
                             tS_CSPEC* cspec) {
  RVL_ASSERT(cspec != nullptr);
  RVL_ASSERT(len == 0 || bytes != nullptr);
  if (!MayAdd(fid, dir, cspec)) return 0;
  return conn_mngr::qmp_add(static_cast<unsigned>(fid), len, bytes, dir, cspec) ? 1 : 0;
}

}  // extern "C"
