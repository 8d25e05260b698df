// SPDX-License-Identifier: BSD-3-Clause
// Connection specifications in memory and on the wire: QMP lists, classifier
// rule sets, and the whole CSPEC as the connection primitives carry it.
//
// CSPEC on the wire (multi-byte values least significant byte first):
//   CSPEC_LEN(2) | fwd CINFO | rev CINFO | QMP ... (CSPEC_LEN bytes in all)
//   CINFO: Valid(1) [ServiceType(1) Priority(1) ATS(1) Smoothing(1)]
//   QMP:   F_R(1) LEN(1) FID(1) body(LEN)
//   vendor QMP body (FID 0x0F or 0x86): 00 1F 84 { n(1) id(1) bytes(n) }...
// Rule set:
//   Version(1) NumRules(1) { [F_R(1) if version 1] Type(1) Length(1) body }...
#pragma once

#include <cstdint>

#include "core/packet/protocol_packet.h"
#include "core/n3/n3.h"
#include "ravlink.h"

namespace conn_mngr {

constexpr uint8_t kFidVendor = 0x0F;     // as the library creates it
constexpr uint8_t kFidVendorAlt = 0x86;  // also accepted when reading
constexpr uint8_t kOui[3] = {0x00, 0x1F, 0x84};

inline bool IsVendorFid(uint8_t fid) { return fid == kFidVendor || fid == kFidVendorAlt; }

// Appends a QMP to direction dir (fid below 256) or a vendor sub-parameter
// to that direction's vendor QMP (fid 256 and up), growing CSPEC_LEN by the
// bytes added when grow_len is set. A vendor QMP without room for the
// sub-parameter is followed by a new one. False, with nothing changed, when
// a QMP or CSPEC_LEN would outgrow its length field.
bool qmp_add(unsigned fid, uint8_t n, const uint8_t* bytes, uint8_t dir, tS_CSPEC* cspec, bool grow_len = true);
// Releases both QMP lists and empties them.
void cspec_free(tS_CSPEC* cspec);
// Releases the rule list and empties the set (the version is kept).
void cr_free(tS_ClassifierRuleSet* set);

void cinfo_toPkt(TOctetStream& out, const tS_CINFO& cinfo);
void qmp_toPkt(TOctetStream& out, const st_QMP* head);
void cr_toPkt(TOctetStream& out, const tS_ClassifierRuleSet& set);
// The CSPEC and its rule set, as APCM_CONN_ADD.REQ carries them. Its size is
// CSPEC_LEN bytes for the CSPEC when the CSPEC was built with the builders.
void WriteCSPEC(TOctetStream& out, const tS_CSPEC& cspec);

// Readers: decode at the cursor into an empty record. Station bytes whose
// lengths do not fit the confirmation or CSPEC_LEN, or a vendor QMP without
// the OUI, give false with nothing left allocated in the record.
bool ReadCSPEC(n3::Confirmation& c, tS_CSPEC* cspec);
bool ReadClassifierRuleSet(n3::Confirmation& c, tS_ClassifierRuleSet* set);

}  // namespace conn_mngr

namespace conn_mngr {
// Bytes WriteCSPEC produces for the CSPEC as it stands.
size_t EncodedSize(const tS_CSPEC& cspec);
}  // namespace conn_mngr
