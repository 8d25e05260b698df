// SPDX-License-Identifier: BSD-3-Clause
// APCC_MH_CONNECTION_INFO: the connections the central coordinator knows.
#define RVL_MODULE "core/n3/apcc_mh_connection_info"
#include "core/n3/n3_diag.h"

namespace {
// Every entry takes this many bytes of the body, so the count byte alone tells how long a
// well-formed confirmation must be.
constexpr size_t kEntry = 3;
}

extern "C" {

void Exec_APCC_MH_CONNECTION_INFO(unsigned short arg, tS_APCC_MH_CONNECTION_INFO_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APCC_MH_CONNECTION_INFO);
  req.Add_Body(arg);
  // Count (1), then count entries of 3 bytes: 16-bit value | byte.
  n3::Execute(n3::APCC_MH_CONNECTION_INFO, req, result,
              [](n3::Confirmation& c, tS_APCC_MH_CONNECTION_INFO_Result& r) {
                if (c.size() == 0) return false;
                const uint8_t n = c.u8();
                // Checks the whole length before any node is allocated: with n = 4 the body needs
                // at least 1 + 3 × 4 = 13 bytes, and a shorter one is rejected. Trailing bytes
                // beyond that are accepted and ignored.
                if (c.size() < 1 + kEntry * n) return false;
                n3::ListBuilder<st_MHConnection> list;
                for (unsigned i = 0; i < n; ++i) {
                  st_MHConnection* e = list.append(N3_NEW(st_MHConnection));
                  e->Word0 = c.u16();
                  e->Byte2 = c.u8();
                }
                // The reads are checked again after the loop, and the nodes stay with the builder
                // until release() hands them to the result.
                if (!c.ok()) return false;
                r.cnf.NumConns = n;
                r.cnf.Conns = list.release();
                return true;
              });
}

void Free_APCC_MH_CONNECTION_INFO_CNF(tS_APCC_MH_CONNECTION_INFO_CNF* cnf) {
  RVL_ASSERT(cnf != nullptr);
  // A count of zero means no list was handed out. Resetting both fields makes a second call do
  // nothing.
  if (cnf->NumConns != 0) {
    n3::FreeList(cnf->Conns);
    cnf->Conns = nullptr;
    cnf->NumConns = 0;
  }
}

}  // extern "C"
