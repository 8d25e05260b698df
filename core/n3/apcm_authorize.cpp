// SPDX-License-Identifier: BSD-3-Clause
// APCM_AUTHORIZE: admits another station into the network, with the
// station's current authorisation information or with a key and network
// identifier given by the caller. Also the subscription to the station's
// authorisation indications.
#define RVL_MODULE "core/n3/apcm_authorize"
#include "core/n3/n3_diag.h"

namespace {

// Variant byte behind the base request.
constexpr unsigned char kCurrentAuthInfo = 0;
constexpr unsigned char kUserProvidedAuthInfo = 1;

// DAK (16) | MACAddr (6)
TTxPacket SetCommonPayload(const tS_APCM_AUTHORIZE_BASE_REQ& base) {
  TTxPacket req = n3::Request(n3::APCM_AUTHORIZE);
  req.Add_Body(TOctetStream(base.DAK, sizeof base.DAK));
  req.Add_Body(TOctetStream(base.MACAddr, sizeof base.MACAddr));
  return req;
}

// Result codes 0 to 5 are the station's answers.
void Handle_Reply(TTxPacket& req, tS_APCM_AUTHORIZE_Result* result) {
  n3::Execute(n3::APCM_AUTHORIZE, req, result, [](n3::Confirmation& c, tS_APCM_AUTHORIZE_Result& r) {
    return n3::DecodeResultCode(c, 5, &r.ResultCode);
  });
}

}  // namespace

extern "C" {

void Exec_APCM_AUTHORIZE_USING_CURRENT_AUTH_INFO(tS_APCM_AUTHORIZE_BASE_REQ base, unsigned char arg,
                                                 tS_APCM_AUTHORIZE_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = SetCommonPayload(base);
  req.Add_Body(kCurrentAuthInfo);
  req.Add_Body(arg);
  Handle_Reply(req, result);
}

void Exec_APCM_AUTHORIZE_USER_PROVIDED_AUTH_INFO(tS_APCM_AUTHORIZE_BASE_REQ base, tS_NMK nmk, tS_NID nid,
                                                 tS_APCM_AUTHORIZE_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket req = SetCommonPayload(base);
  req.Add_Body(kUserProvidedAuthInfo);
  req.Add_Body(TOctetStream(nmk.NMK, sizeof nmk.NMK));
  req.Add_Body(TOctetStream(nid.NID, sizeof nid.NID));
  Handle_Reply(req, result);
}

void Suscribe_APCM_AUTHORIZE_IND(ravlink_ind_callback callback) { Subscribe(callback); }

void Unsubscribe_APCM_AUTHORIZE_IND(ravlink_ind_callback callback) { Unsubscribe(callback); }

}  // extern "C"
