// SPDX-License-Identifier: BSD-3-Clause
// APCM_NW_INFO: the networks a station belongs to.
#define RVL_MODULE "core/n3/apcm_nw_info"
#include "core/n3/n3.h"

namespace {
constexpr size_t kEntry = 19;
}

extern "C" {

void Exec_APCM_NW_INFO(unsigned char arg0, unsigned char kind, tS_APCM_NW_INFO_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APCM_NW_INFO);
  req.Add_Body(arg0);
  req.Add_Body(kind);
  // NumNWs (1), then NumNWs entries of 19 bytes:
  //  0 NID(7) | 7 SNID | 8 TEI | 9 StationRole | 10 CCoMACAddr(6) | 16 Access
  //  | 17 NumCordNWs | 18 Byte18
  n3::Execute(n3::APCM_NW_INFO, req, result, [](n3::Confirmation& c, tS_APCM_NW_INFO_Result& r) {
    if (c.size() == 0) return false;
    const uint8_t n = c.u8();
    // Exact at MMV 1; later versions may append fields.
    if (c.mmv() == 1 && c.size() != 1 + kEntry * n) return false;
    if (c.size() < 1 + kEntry * n) return false;
    n3::ListBuilder<ts_NWInfo> list;
    for (unsigned i = 0; i < n; ++i) {
      ts_NWInfo* e = list.append(N3_NEW(ts_NWInfo));
      c.bytes(e->NID, sizeof e->NID);
      e->SNID = c.u8();
      e->TEI = c.u8();
      e->StationRole = c.u8();
      c.bytes(e->CCoMACAddr, sizeof e->CCoMACAddr);
      e->Access = c.u8();
      e->NumCordNWs = c.u8();
      e->Byte18 = c.u8();
    }
    if (!c.ok()) return false;
    r.cnf.NumNWs = n;
    r.cnf.NWInfo = list.release();
    return true;
  });
}

void Free_APCM_NW_INFO_CNF(tS_APCM_NW_INFO_CNF* cnf) {
  RVL_ASSERT(cnf != nullptr);
  if (cnf->NumNWs != 0) {
    n3::FreeList(cnf->NWInfo);
    cnf->NWInfo = nullptr;
    cnf->NumNWs = 0;
  }
}

}  // extern "C"
