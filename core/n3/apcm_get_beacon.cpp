// SPDX-License-Identifier: BSD-3-Clause
// APCM_GET_BEACON: the frame control and the payload of the last beacon of
// a network.
#define RVL_MODULE "core/n3/apcm_get_beacon"
#include "core/n3/n3_diag.h"

namespace {

// Length (2), then that many bytes into a new array (none for length 0).
bool ReadArray(n3::Confirmation& c, unsigned short* len, std::unique_ptr<unsigned char[]>* out) {
  const uint16_t n = c.u16();
  if (!c.ok() || !n3::ReadBytes(c, n, out)) return false;
  *len = n;
  return true;
}

}  // namespace

extern "C" {

void Exec_APCM_GET_BEACON(tS_APCM_GET_BEACON_REQ req, tS_APCM_GET_BEACON_Result* result) {
  RVL_ASSERT(result != nullptr);
  TTxPacket pkt = n3::Request(n3::APCM_GET_BEACON);
  pkt.Add_Body(static_cast<unsigned char>(req.Byte0 & 0xFF));
  pkt.Add_Body(TOctetStream(req.NID, sizeof req.NID));
  // FC_Length (2) | frame control | beacon_length (2) | beacon
  n3::Execute(n3::APCM_GET_BEACON, pkt, result, [](n3::Confirmation& c, tS_APCM_GET_BEACON_Result& r) {
    dbg("response.size: %d", static_cast<int>(c.size()));
    if (c.size() <= 1) return false;
    std::unique_ptr<unsigned char[]> fc, beacon;
    unsigned short fc_len = 0, beacon_len = 0;
    if (!ReadArray(c, &fc_len, &fc)) return false;
    dbg("FC_Length: %d", fc_len);
    if (!ReadArray(c, &beacon_len, &beacon)) return false;
    dbg("beacon_length: %d", beacon_len);
    r.cnf.FC_Length = fc_len;
    r.cnf.FC = fc.release();
    r.cnf.beacon_length = beacon_len;
    r.cnf.beacon = beacon.release();
    return true;
  });
}

void Free_APCM_GET_BEACON_CNF(tS_APCM_GET_BEACON_CNF* cnf) {
  RVL_ASSERT(cnf != nullptr);
  if (cnf->FC != nullptr && cnf->FC_Length != 0) {
    delete[] cnf->FC;
    cnf->FC = nullptr;
    cnf->FC_Length = 0;
  }
  if (cnf->beacon != nullptr && cnf->beacon_length != 0) {
    delete[] cnf->beacon;
    cnf->beacon = nullptr;
    cnf->beacon_length = 0;
  }
}

}  // extern "C"
