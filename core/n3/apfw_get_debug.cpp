// SPDX-License-Identifier: BSD-3-Clause
// APFW_GET_DEBUG: a block of debug data from the station's firmware.
#define RVL_MODULE "core/n3/apfw_get_debug"
#include "core/n3/n3_diag.h"

extern "C" {

void Exec_APFW_GET_DEBUG(tS_APFW_GET_DEBUG_REQ req, tS_APFW_GET_DEBUG_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket pkt = n3::Request(n3::APFW_GET_DEBUG);
  pkt.Add_Body(req.Byte0);
  // A zero DataLen sends Byte0 alone: the length field and data are left out, not sent as a zero
  // length.
  if (req.DataLen != 0) {
    pkt.Add_Body(req.DataLen);
    pkt.Add_Body(TOctetStream(req.Data, req.DataLen));
  }
  // Length (2), then that many bytes.
  n3::Execute(n3::APFW_GET_DEBUG, pkt, result, [](n3::Confirmation& c, tS_APFW_GET_DEBUG_Result& r) {
    if (c.size() < 2) return false;
    const uint16_t n = c.u16();
    std::unique_ptr<unsigned char[]> data;
    // Whether n bytes really follow is decided by n3::ReadBytes; its failure rejects the
    // confirmation.
    if (!n3::ReadBytes(c, n, &data)) return false;
    r.cnf.Length = n;
    r.cnf.Data = data.release();
    return true;
  });
}

void Free_APFW_GET_DEBUG_CNF(tS_APFW_GET_DEBUG_CNF* cnf) {
  RVL_ASSERT(cnf != nullptr);
  // Frees only when both Length and Data are set, then clears both, so a repeated call does
  // nothing.
  if (cnf->Length != 0 && cnf->Data != nullptr) {
    delete[] cnf->Data;
    cnf->Data = nullptr;
    cnf->Length = 0;
  }
}

}  // extern "C"
