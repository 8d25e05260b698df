// SPDX-License-Identifier: BSD-3-Clause
// APCM_GET_NEWSTA: stations that asked to join, with their texts.
#define RVL_MODULE "core/n3/apcm_get_newsta"
#include "core/n3/n3.h"

namespace {

// A length byte, then that many bytes into a zero-filled 64-byte buffer. A
// text that the buffer cannot hold rejects the confirmation.
bool ReadText(n3::Confirmation& c, unsigned char (&out)[64]) {
  const uint8_t len = c.u8();
  if (len > sizeof out) return false;
  c.bytes(out, len);
  return c.ok();
}

}  // namespace

extern "C" {

void Exec_APCM_GET_NEWSTA(tS_APCM_GET_NEWSTA_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APCM_GET_NEWSTA);
  // count (1), then count entries back to back:
  //   MAC(6) | byte | byte | L1 | text(L1) | L2 | text(L2) | byte
  n3::Execute(n3::APCM_GET_NEWSTA, req, result,
              [](n3::Confirmation& c, tS_APCM_GET_NEWSTA_Result& r) {
                if (c.size() == 0) return false;
                const uint8_t n = c.u8();
                n3::ListBuilder<ts_NewSTA> list;
                for (unsigned i = 0; i < n; ++i) {
                  ts_NewSTA* e = list.append(N3_NEW(ts_NewSTA));
                  c.bytes(e->MACAddr, sizeof e->MACAddr);
                  e->Byte6 = c.u8();
                  e->Byte7 = c.u8();
                  if (!ReadText(c, e->Text1) || !ReadText(c, e->Text2)) return false;
                  e->ByteLast = c.u8();
                  if (!c.ok()) return false;
                }
                r.cnf.NumSTAs = n;
                r.cnf.NewSTA = list.release();
                return true;
              });
}

void Free_APCM_GET_NEWSTA_CNF(tS_APCM_GET_NEWSTA_CNF* cnf) {
  RVL_ASSERT(cnf != nullptr);
  if (cnf->NumSTAs != 0) {
    n3::FreeList(cnf->NewSTA);
    cnf->NewSTA = nullptr;
    cnf->NumSTAs = 0;
  }
}

}  // extern "C"
