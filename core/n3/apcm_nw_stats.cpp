// SPDX-License-Identifier: BSD-3-Clause
// APCM_NW_STATS: the stations of a network with their average PHY rates.
#define RVL_MODULE "core/n3/apcm_nw_stats"
#include "core/n3/n3.h"

namespace {
// Each entry is a 6-byte MAC and two 16-bit rates, so 10 bytes.
constexpr size_t kEntry = 10;
}

extern "C" {

void Exec_APCM_NW_STATS(unsigned int arg0, tS_NID nid, tS_APCM_NW_STATS_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APCM_NW_STATS);
  // Only the low byte of arg0 goes on the wire.
  req.Add_Body(static_cast<unsigned char>(arg0 & 0xFF));
  req.Add_Body(TOctetStream(nid.NID, sizeof nid.NID));
  // count (1), then count entries: MAC(6) | TX rate(2) | RX rate(2)
  n3::Execute(n3::APCM_NW_STATS, req, result, [](n3::Confirmation& c, tS_APCM_NW_STATS_Result& r) {
    if (c.size() == 0) return false;
    const uint8_t n = c.u8();
    // The size counts the count byte, so n = 3 needs at least 1 + 10 * 3 = 31 bytes. Longer
    // answers are accepted and their extra bytes ignored.
    if (c.size() < 1 + kEntry * n) return false;
    n3::ListBuilder<ts_NWStats> list;
    for (unsigned i = 0; i < n; ++i) {
      ts_NWStats* e = list.append(N3_NEW(ts_NWStats));
      c.bytes(e->MACAddr, sizeof e->MACAddr);
      e->AvgPHYDR_TX = c.u16();
      e->AvgPHYDR_RX = c.u16();
    }
    // This catches any short read inside the loop.
    if (!c.ok()) return false;
    r.cnf.NumSTAs = n;
    r.cnf.STAs = list.release();
    return true;
  });
}

void Free_APCM_NW_STATS_CNF(tS_APCM_NW_STATS_CNF* cnf) {
  RVL_ASSERT(cnf != nullptr);
  // Clearing both the pointer and the count makes a repeated call do nothing.
  if (cnf->NumSTAs != 0) {
    n3::FreeList(cnf->STAs);
    cnf->STAs = nullptr;
    cnf->NumSTAs = 0;
  }
}

}  // extern "C"
