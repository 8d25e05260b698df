// SPDX-License-Identifier: BSD-3-Clause
// CM_NW_STATS (HomePlug AV): the stations of the network with their average
// PHY rates.
#define RVL_MODULE "core/n3/cm_nw_stats"
#include "core/n3/n3.h"

namespace {
constexpr size_t kEntry = 8;
}

extern "C" {

void Exec_CM_NW_STATS(tS_CM_NW_STATS_Result* result) {
  RVL_ASSERT(result != nullptr);
  // Null before sending so the release is safe whatever the status.
  result->cnf.STAs = nullptr;
  TTxPacket req = n3::Request(n3::CM_NW_STATS);
  // NumSTAs (1), then NumSTAs entries: DA(6) | AvgPHYDR_TX | AvgPHYDR_RX
  n3::Execute(n3::CM_NW_STATS, req, result, [](n3::Confirmation& c, tS_CM_NW_STATS_Result& r) {
    const uint8_t n = c.u8();
    if (!c.ok() || c.size() < 1 + kEntry * n) return false;
    std::unique_ptr<ts_CM_NW_STATS_STA[]> stas;
    if (n != 0) stas.reset(N3_NEW_ARRAY(ts_CM_NW_STATS_STA, n));
    for (unsigned i = 0; i < n; ++i) {
      c.bytes(stas[i].DA, sizeof stas[i].DA);
      stas[i].AvgPHYDR_TX = c.u8();
      stas[i].AvgPHYDR_RX = c.u8();
    }
    if (!c.ok()) return false;
    r.cnf.NumSTAs = n;
    r.cnf.STAs = stas.release();
    return true;
  });
}

void Free_CM_NW_STATS_CNF(tS_CM_NW_STATS_CNF* cnf) {
  RVL_ASSERT(cnf != nullptr);
  if (cnf->STAs != nullptr) {
    delete[] cnf->STAs;
    cnf->STAs = nullptr;
  }
}

}  // extern "C"
