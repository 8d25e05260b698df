// SPDX-License-Identifier: BSD-3-Clause
// APCM_CONN_ADD: sets up a connection from a CSPEC and its classifier rules.
#define RVL_MODULE "core/n3/apcm_conn_add"
#include "core/n3/conn_mngr/conn_mngr.h"
#include "core/n3/n3_qos.h"

namespace {
// A request payload must fit one stream with room for the message id and
// the framing the transaction layer adds in front.
constexpr size_t kMaxPayload = 0xFFFF - 64;
}  // namespace

extern "C" {

void Exec_APCM_CONN_ADD(tS_CSPEC cspec, tS_APCM_CONN_ADD_Result* result) {
  RVL_ASSERT(result != nullptr);
  if (conn_mngr::EncodedSize(cspec) > kMaxPayload) {
    dbg("<%s> CSPEC of %zu bytes does not fit a request", n3::APCM_CONN_ADD.name, conn_mngr::EncodedSize(cspec));
    result->status = n3::kRejected;
    return;
  }
  TTxPacket req = n3::Request(n3::APCM_CONN_ADD);
  TOctetStream body;
  conn_mngr::WriteCSPEC(body, cspec);
  req.Add_Body(body);
  n3::TraceDump("payload", body.ptr(0), body.size());
  // ResultCode(1), then CID(4) when ResultCode is 0.
  n3::Execute(n3::APCM_CONN_ADD, req, result, [](n3::Confirmation& c, tS_APCM_CONN_ADD_Result& r) {
    n3::TraceDump("APCM_CONN_ADD_CNF", c.data(), c.size());
    if (c.size() == 0) return false;
    r.cnf.ResultCode = c.u8();
    if (r.cnf.ResultCode == 0) r.cnf.CID = c.u32();
    return c.ok();
  });
}

}  // extern "C"
