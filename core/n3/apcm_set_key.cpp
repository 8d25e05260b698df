// SPDX-License-Identifier: BSD-3-Clause
// APCM_SET_KEY: gives the station a network membership key, with a network
// identifier or with the default one.
#define RVL_MODULE "core/n3/apcm_set_key"
#include "core/n3/n3_diag.h"

namespace {

// Variant byte behind the key.
constexpr unsigned char kDefaultNid = 0;
constexpr unsigned char kNidAssoc = 1;

TTxPacket KeyRequest(const tS_NMK& nmk, unsigned char variant) {
  TTxPacket req = n3::Request(n3::APCM_SET_KEY);
  req.Add_Body(TOctetStream(nmk.NMK, sizeof nmk.NMK));
  req.Add_Body(variant);
  return req;
}

// Result codes 0 to 2 are the station's answers.
void Handle_Reply(TTxPacket& req, tS_APCM_SET_KEY_Result* result) {
  n3::Execute(n3::APCM_SET_KEY, req, result, [](n3::Confirmation& c, tS_APCM_SET_KEY_Result& r) {
    return n3::DecodeResultCode(c, 2, &r.ResultCode);
  });
}

}  // namespace

extern "C" {

void Exec_APCM_SET_KEY_USE_NID_ASSOC(tS_NMK nmk, tS_NID nid, tS_APCM_SET_KEY_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = KeyRequest(nmk, kNidAssoc);
  req.Add_Body(TOctetStream(nid.NID, sizeof nid.NID));
  Handle_Reply(req, result);
}

void Exec_APCM_SET_KEY_USE_DEFAULT_NID(tS_NMK nmk, unsigned int arg, tS_APCM_SET_KEY_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = KeyRequest(nmk, kDefaultNid);
  req.Add_Body(static_cast<unsigned char>(arg & 0xFF));
  Handle_Reply(req, result);
}

}  // extern "C"
