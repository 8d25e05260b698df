// SPDX-License-Identifier: BSD-3-Clause
// APCC_LINK_INFO: the global links the central coordinator manages, each
// with its connection specification and bit-loading estimate intervals.
#define RVL_MODULE "core/n3/apcc_link_info"
#include "core/n3/conn_mngr/conn_mngr.h"
#include "core/n3/n3_diag.h"

namespace {

// A link's CSPEC carries no classifier rules, so its QMP lists are all it
// owns.
void FreeLinks(st_GlobalLinkInfo* l) {
  while (l != nullptr) {
    st_GlobalLinkInfo* next = l->next;
    conn_mngr::cspec_free(&l->CSPEC);
    n3::FreeList(l->BLE1);
    n3::FreeList(l->BLE2);
    delete l;
    l = next;
  }
}

// Links in confirmation order; everything below them is released with them
// unless handed out.
using LinkList = n3::ListBuilder<st_GlobalLinkInfo, &FreeLinks>;

// Count (1), then count intervals of 3 bytes: 16-bit end | BLE.
bool ReadIntervals(n3::Confirmation& c, unsigned char* num, st_BLEInterval** list) {
  const uint8_t n = c.u8();
  if (!c.ok() || c.remaining() < 3u * n) return false;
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
  if (!c.ok() || !conn_mngr::ReadCSPEC(c, &l.CSPEC)) return false;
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
