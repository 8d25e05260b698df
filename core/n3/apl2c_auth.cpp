// SPDX-License-Identifier: BSD-3-Clause
// APL2C_AUTH: a request whose answer is not examined; the caller only learns
// whether the station answered.
#define RVL_MODULE "core/n3/apl2c_auth"
#include "core/n3/n3_diag.h"

extern "C" unsigned char Exec_APL2C_AUTH(tS_APL2C_AUTH_REQ req) {
  TTxPacket pkt = n3::Request(n3::APL2C_AUTH);
  pkt.Add_Body(TOctetStream(req.Value0, sizeof req.Value0));
  pkt.Add_Body(TOctetStream(req.Value1, sizeof req.Value1));
  TRxPacket cnf;
  tS_APL2C_ERROR_CNF err{};
  return n3::Exchange(n3::APL2C_AUTH, pkt, cnf, &err) != n3::kNoCnf ? 1 : 0;
}
