// SPDX-License-Identifier: BSD-3-Clause
// APCM_BRG_INFO: whether the station bridges, and the addresses behind it.
#define RVL_MODULE "core/n3/apcm_brg_info"
#include "core/n3/n3.h"

extern "C" {

void Exec_APCM_BRG_INFO(tS_APCM_BRG_INFO_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APCM_BRG_INFO);
  // BSF (1); when BSF is 1: BTEI (1), NBDA (1), NBDA addresses of 6 bytes.
  n3::Execute(n3::APCM_BRG_INFO, req, result, [](n3::Confirmation& c, tS_APCM_BRG_INFO_Result& r) {
    // The BSF byte is required, so an empty body is rejected.
    if (c.size() == 0) return false;
    const uint8_t bsf = c.u8();
    n3::ListBuilder<ts_BDA> list;
    uint8_t nbda = 0;
    // Only a BSF of 1 carries BTEI, NBDA and the addresses. Any other value yields NBDA 0 and an
    // empty list, and BTEI is not written.
    if (bsf == 1) {
      const uint8_t btei = c.u8();
      nbda = c.u8();
      if (!c.ok()) return false;
      // Unless the confirmation's MMV is 2, the body must be exactly 3 + 6 × NBDA bytes. With NBDA
      // 2, that is 15 bytes, and a 16-byte body passes only with MMV 2. The next check sets the
      // minimum for every MMV.
      if (c.mmv() != 2 && c.size() != 3 + 6u * nbda) return false;
      if (c.size() < 3 + 6u * nbda) return false;
      for (unsigned i = 0; i < nbda; ++i) {
        ts_BDA* e = list.append(N3_NEW(ts_BDA));
        c.bytes(e->MACAddr, sizeof e->MACAddr);
      }
      if (!c.ok()) return false;
      // BTEI is stored only once all NBDA addresses have been read.
      r.cnf.BTEI = btei;
    }
    r.cnf.BSF = bsf;
    r.cnf.NBDA = nbda;
    r.cnf.BDA = list.release();
    return true;
  });
}

void Free_APCM_BRG_INFO_CNF(tS_APCM_BRG_INFO_CNF* cnf) {
  RVL_ASSERT(cnf != nullptr);
  // Frees the address list only when NBDA is nonzero, then resets both fields so a repeated call
  // does nothing.
  if (cnf->NBDA != 0) {
    n3::FreeList(cnf->BDA);
    cnf->BDA = nullptr;
    cnf->NBDA = 0;
  }
}

}  // extern "C"
