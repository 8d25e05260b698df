// SPDX-License-Identifier: BSD-3-Clause
// APFW_SNIFFER_START: puts the station into sniffer mode.
#define RVL_MODULE "core/n3/apfw_sniffer_start"
#include "core/n3/n3_diag.h"

extern "C" void Exec_APFW_SNIFFER_START(unsigned char arg, tS_APFW_SNIFFER_START_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = n3::Request(n3::APFW_SNIFFER_START);
  req.Add_Body(arg);
  n3::ExecuteStatusOnly(n3::APFW_SNIFFER_START, req, result);
}
