// SPDX-License-Identifier: BSD-3-Clause
// APSTA_INFO: station information with a list of entries and a byte string;
// newer firmware appends optional fields.
#define RVL_MODULE "core/n3/apsta_info"
#include "core/n3/n3.h"

extern "C" {

void Exec_APSTA_INFO(tS_APSTA_INFO_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APSTA_INFO);
  //  0   six 32-bit values
  // 24   K, then K entries of 5 bytes: byte | 32-bit value
  //  P   32-bit value | L | L bytes                 (P = 25 + 5K)
  //  Q   two 32-bit values, then a third, then two bytes, each group only when
  //      the confirmation holds it in full           (Q = P + 5 + L)
  n3::Execute(n3::APSTA_INFO, req, result, [](n3::Confirmation& c, tS_APSTA_INFO_Result& r) {
    if (c.size() <= 25) return false;
    tS_APSTA_INFO_CNF& v = r.cnf;
    for (unsigned int& w : v.Info) w = c.u32();
    const uint8_t k = c.u8();
    if (c.remaining() < 5u * k) return false;
    n3::ListBuilder<ts_APSTA_INFO_Entry> list;
    for (unsigned i = 0; i < k; ++i) {
      ts_APSTA_INFO_Entry* e = list.append(N3_NEW(ts_APSTA_INFO_Entry));
      e->Id = c.u8();
      e->Value = c.u32();
    }
    v.Info6 = c.u32();
    const uint8_t len = c.u8();
    std::unique_ptr<unsigned char[]> data;
    if (!c.ok() || !n3::ReadBytes(c, len, &data)) return false;
    v.Ext[0] = v.Ext[1] = v.Ext[2] = 0;
    v.Tail[0] = v.Tail[1] = 0;
    if (c.remaining() >= 8) {
      v.Ext[0] = c.u32();
      v.Ext[1] = c.u32();
      if (c.remaining() >= 4) v.Ext[2] = c.u32();
    }
    if (c.remaining() >= 2) {
      v.Tail[0] = c.u8();
      v.Tail[1] = c.u8();
    }
    if (!c.ok()) return false;
    v.NumEntries = k;
    v.Entries = list.release();
    v.DataLen = len;
    v.Data = data.release();
    return true;
  });
}

void Free_APSTA_INFO_CNF(tS_APSTA_INFO_CNF* cnf) {
  RVL_ASSERT(cnf != nullptr);
  if (cnf->NumEntries != 0) {
    n3::FreeList(cnf->Entries);
    cnf->Entries = nullptr;
    cnf->NumEntries = 0;
  }
  if (cnf->DataLen != 0 && cnf->Data != nullptr) {
    delete[] cnf->Data;
    cnf->Data = nullptr;
    cnf->DataLen = 0;
  }
}

}  // extern "C"
