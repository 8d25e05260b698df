// SPDX-License-Identifier: BSD-3-Clause
// APFW_TEI_RESTART: a restart request with a two-byte argument; the
// confirmation's type is the whole answer.
#define RVL_MODULE "core/n3/apfw_tei_restart"
#include "core/n3/n3.h"

extern "C" void Exec_APFW_TEI_RESTART(unsigned short arg, tS_APFW_TEI_RESTART_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APFW_TEI_RESTART);
  req.Add_Body(arg);
  n3::ExecuteStatusOnly(n3::APFW_TEI_RESTART, req, result);
}
