// SPDX-License-Identifier: BSD-3-Clause
// APFW_WIFI_CMD: passes a list of identifier/value commands to the
// station's WiFi part and reads its reply of the same shape.
#define RVL_MODULE "core/n3/apfw_wifi_cmd"
#include "core/n3/n3_diag.h"

extern "C" void Exec_APFW_WIFI_CMD(tS_APFW_WIFI_CMD_REQ req, tS_APFW_WIFI_CMD_Result* result) {
  RVL_ASSERT(result != nullptr);
  // The record holds no more; reading past its entries would not be safe.
  if (req.Count > RAVLINK_WIFI_CMD_MAX) {
    dbg("<%s> count %d above %d: not sent", n3::APFW_WIFI_CMD.name, req.Count, RAVLINK_WIFI_CMD_MAX);
    result->status = n3::kRejected;
    return;
  }
  // Byte0 | Count | Count entries of 5 bytes: Id | 32-bit value
  TTxPacket pkt = n3::Request(n3::APFW_WIFI_CMD);
  pkt.Add_Body(req.Byte0);
  pkt.Add_Body(req.Count);
  for (unsigned i = 0; i < req.Count; ++i) {
    pkt.Add_Body(req.Entries[i].Id);
    pkt.Add_Body(req.Entries[i].Value);
  }
  n3::Execute(n3::APFW_WIFI_CMD, pkt, result, [](n3::Confirmation& c, tS_APFW_WIFI_CMD_Result& r) {
    const uint8_t byte0 = c.u8();
    const uint8_t n = c.u8();
    if (!c.ok() || n > RAVLINK_WIFI_CMD_MAX) return false;
    r.cnf.Byte0 = byte0;
    r.cnf.Count = n;
    for (unsigned i = 0; i < n; ++i) {
      r.cnf.Entries[i].Id = c.u8();
      r.cnf.Entries[i].Value = c.u32();
    }
    return true;
  });
}
