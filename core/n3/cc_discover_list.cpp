// SPDX-License-Identifier: BSD-3-Clause
// CC_DISCOVER_LIST (HomePlug AV): the stations and networks a station hears.
#define RVL_MODULE "core/n3/cc_discover_list"
#include "core/n3/n3.h"

namespace {
// Wire sizes of one entry, used to check that every entry is present before anything is allocated:
// a station is the 6-byte MAC plus six one-byte fields, a network the 7-byte NID, four bytes and a
// 2-byte offset.
constexpr size_t kStation = 12;
constexpr size_t kNetwork = 13;
}  // namespace

extern "C" {

void Exec_CC_DISCOVER_LIST(tS_CC_DISCOVER_LIST_Result* result) {
  RVL_ASSERT(result != nullptr);
  // Nulled before sending so that, when the status is not kDecoded and the record is left as it
  // was, Free_CC_DISCOVER_LIST_CNF finds no array to delete.
  result->cnf.Stations = nullptr;
  result->cnf.Networks = nullptr;
  TTxPacket req = n3::Request(n3::CC_DISCOVER_LIST);
  // NumStations (1), stations of 12 bytes:
  //   MAC(6) | TEI | SameNetwork | SNID | CCoCapability | SignalLevel | AverageBLE
  // NumNetworks (1), networks of 13 bytes:
  //   NID(7) | SNID | HybridMode | NumBcnSlots | CoordinatingStatus | Offset(2)
  n3::Execute(n3::CC_DISCOVER_LIST, req, result,
              [](n3::Confirmation& c, tS_CC_DISCOVER_LIST_Result& r) {
                const uint8_t ns = c.u8();
                // Checked before allocating: three stations need 36 further bytes, so a shorter
                // payload is refused with nothing allocated.
                if (!c.ok() || c.remaining() < kStation * ns) return false;
                std::unique_ptr<ts_CC_STA_INFO[]> stations;
                // A count of 0 leaves the array null, and the record then carries that null.
                if (ns != 0) stations.reset(N3_NEW_ARRAY(ts_CC_STA_INFO, ns));
                for (unsigned i = 0; i < ns; ++i) {
                  ts_CC_STA_INFO& s = stations[i];
                  c.bytes(s.MACAddr, sizeof s.MACAddr);
                  s.TEI = c.u8();
                  s.SameNetwork = c.u8();
                  s.SNID = c.u8();
                  s.CCoCapability = c.u8();
                  s.SignalLevel = c.u8();
                  s.AverageBLE = c.u8();
                }
                const uint8_t nn = c.u8();
                if (!c.ok() || c.remaining() < kNetwork * nn) return false;
                std::unique_ptr<ts_CC_NW_INFO[]> networks;
                if (nn != 0) networks.reset(N3_NEW_ARRAY(ts_CC_NW_INFO, nn));
                for (unsigned j = 0; j < nn; ++j) {
                  ts_CC_NW_INFO& w = networks[j];
                  c.bytes(w.NID, sizeof w.NID);
                  w.SNID = c.u8();
                  w.HybridMode = c.u8();
                  w.NumBcnSlots = c.u8();
                  w.CoordinatingStatus = c.u8();
                  w.Offset = c.u16();
                }
                // On any false return the unique_ptrs delete both arrays; the record receives them
                // only here, after the last check.
                if (!c.ok()) return false;
                r.cnf.NumStations = ns;
                r.cnf.Stations = stations.release();
                r.cnf.NumNetworks = nn;
                r.cnf.Networks = networks.release();
                return true;
              });
}

// Only the pointers are reset; NumStations and NumNetworks are left as they are.
void Free_CC_DISCOVER_LIST_CNF(tS_CC_DISCOVER_LIST_CNF* cnf) {
  RVL_ASSERT(cnf != nullptr);
  if (cnf->Stations != nullptr) {
    delete[] cnf->Stations;
    cnf->Stations = nullptr;
  }
  if (cnf->Networks != nullptr) {
    delete[] cnf->Networks;
    cnf->Networks = nullptr;
  }
}

}  // extern "C"
