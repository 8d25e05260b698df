// SPDX-License-Identifier: BSD-3-Clause
// A whole CSPEC: initialisation, connection-information blocks, the request
// encoding and the decoder shared by the connection and diagnostics
// primitives.
#define RVL_MODULE "core/n3/conn_mngr/cspec"
#include <cstring>

#include "core/n3/conn_mngr/conn_mngr.h"

namespace conn_mngr {
namespace {

constexpr unsigned kCinfoBody = 4;  // service type, priority, ATS, smoothing

void SetCinfo(tS_CINFO& ci, unsigned int service, unsigned int priority, unsigned char ats, unsigned char smoothing,
              tS_CSPEC* cspec) {
  // Only a block that becomes valid adds its four bytes; setting it again
  // leaves the length as it is.
  if (ci.Valid_CINFO == 0) cspec->CSPEC_LEN = static_cast<unsigned short>(cspec->CSPEC_LEN + kCinfoBody);
  ci.Valid_CINFO = 1;
  ci.MacServiceType = service;
  ci.UserPriority = priority;
  ci.ATS_HLE = ats;
  ci.Smoothing = smoothing;
}

// Valid(1), then the four fields when valid; remaining counts down the
// CSPEC_LEN budget.
bool ReadCINFO(n3::Confirmation& c, size_t& remaining, tS_CINFO* ci) {
  *ci = tS_CINFO{};
  if (remaining < 1) return false;
  ci->Valid_CINFO = c.u8();
  --remaining;
  if (ci->Valid_CINFO == 0) return c.ok();
  if (remaining < kCinfoBody) return false;
  ci->MacServiceType = c.u8();
  ci->UserPriority = c.u8();
  ci->ATS_HLE = c.u8();
  ci->Smoothing = c.u8();
  remaining -= kCinfoBody;
  return c.ok();
}

// A vendor QMP's body: the OUI, then sub-parameters [n][id][n bytes] up to
// its end, each added as the field 0xFF00 | id. A station's vendor QMP holds
// at least 6 bytes.
constexpr unsigned kMinVendorBody = 6;

bool qmp_read_vendorspec(const uint8_t* body, unsigned len, uint8_t dir, tS_CSPEC* cspec) {
  if (len < kMinVendorBody || std::memcmp(body, kOui, sizeof kOui) != 0) {
    dbg("OUI mismatch");
    return false;
  }
  for (unsigned pos = sizeof kOui; pos < len;) {
    if (len - pos < 2) return false;
    const uint8_t n = body[pos];
    const uint8_t id = body[pos + 1];
    if (len - pos - 2 < n) return false;
    if (!qmp_add(0xFF00u | id, n, body + pos + 2, dir, cspec, false)) return false;
    pos += 2u + n;
  }
  return true;
}

bool ReadQmps(n3::Confirmation& c, size_t remaining, tS_CSPEC* cspec) {
  while (remaining != 0) {
    if (remaining < 3) return false;
    const uint8_t fr = c.u8();
    const uint8_t len = c.u8();
    const uint8_t fid = c.u8();
    remaining -= 3;
    if (len > remaining) return false;
    uint8_t body[0xFF];
    c.bytes(body, len);
    if (!c.ok()) return false;
    remaining -= len;
    if (IsVendorFid(fid)) {
      if (!qmp_read_vendorspec(body, len, fr, cspec)) return false;
    } else if (!qmp_add(fid, len, body, fr, cspec, false)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void cinfo_toPkt(TOctetStream& out, const tS_CINFO& ci) {
  out.push_back(ci.Valid_CINFO);
  if (ci.Valid_CINFO == 0) return;
  out.push_back(static_cast<unsigned char>(ci.MacServiceType));
  out.push_back(static_cast<unsigned char>(ci.UserPriority));
  out.push_back(ci.ATS_HLE);
  out.push_back(ci.Smoothing);
}

void WriteCSPEC(TOctetStream& out, const tS_CSPEC& cspec) {
  out.push_back(cspec.CSPEC_LEN);
  cinfo_toPkt(out, cspec.Forward_CINFO);
  cinfo_toPkt(out, cspec.Reverse_CINFO);
  qmp_toPkt(out, cspec.FwdQMP_head);
  qmp_toPkt(out, cspec.RevQMP_head);
  cr_toPkt(out, cspec.ClassifierRules);
}

bool ReadCSPEC(n3::Confirmation& c, tS_CSPEC* cspec) {
  cspec->FwdQMP_head = cspec->FwdQMP_tail = nullptr;
  cspec->RevQMP_head = cspec->RevQMP_tail = nullptr;
  cspec->Forward_CINFO = tS_CINFO{};
  cspec->Reverse_CINFO = tS_CINFO{};
  cspec->CSPEC_LEN = c.u16();
  if (!c.ok() || cspec->CSPEC_LEN < 2) return false;
  size_t remaining = cspec->CSPEC_LEN - 2u;
  if (ReadCINFO(c, remaining, &cspec->Forward_CINFO) && ReadCINFO(c, remaining, &cspec->Reverse_CINFO) &&
      ReadQmps(c, remaining, cspec)) {
    return true;
  }
  cspec_free(cspec);
  return false;
}

}  // namespace conn_mngr

extern "C" {

unsigned char Init_APCM_CONN_ADD_REQ(tS_CSPEC* cspec, unsigned char version) {
  RVL_ASSERT(cspec != nullptr);
  if (version > 1) return 0;
  // The whole blocks are cleared, not only their flags, so the QMP
  // builders' service-type test sees a defined value.
  cspec->CSPEC_LEN = 4;  // the length field and one Valid_CINFO byte per direction
  cspec->Forward_CINFO = tS_CINFO{};
  cspec->Reverse_CINFO = tS_CINFO{};
  cspec->FwdQMP_head = cspec->FwdQMP_tail = nullptr;
  cspec->RevQMP_head = cspec->RevQMP_tail = nullptr;
  cspec->ClassifierRules.Version = version;
  cspec->ClassifierRules.NumRules = 0;
  cspec->ClassifierRules.head = cspec->ClassifierRules.tail = nullptr;
  return 1;
}

void SetForwardConnectionInfo(unsigned int macServiceType, unsigned int userPriority, unsigned char atsHle,
                              unsigned char smoothing, tS_CSPEC* cspec) {
  RVL_ASSERT(cspec != nullptr);
  conn_mngr::SetCinfo(cspec->Forward_CINFO, macServiceType, userPriority, atsHle, smoothing, cspec);
}

void SetReverseConnectionInfo(unsigned int macServiceType, unsigned int userPriority, unsigned char atsHle,
                              unsigned char smoothing, tS_CSPEC* cspec) {
  RVL_ASSERT(cspec != nullptr);
  conn_mngr::SetCinfo(cspec->Reverse_CINFO, macServiceType, userPriority, atsHle, smoothing, cspec);
}

void Free_APCM_CONN_ADD_REQ(tS_CSPEC* cspec) {
  RVL_ASSERT(cspec != nullptr);
  conn_mngr::cspec_free(cspec);
  conn_mngr::cr_free(&cspec->ClassifierRules);
}

}  // extern "C"

namespace conn_mngr {

size_t EncodedSize(const tS_CSPEC& cspec) {
  size_t n = 2;
  for (const tS_CINFO* ci : {&cspec.Forward_CINFO, &cspec.Reverse_CINFO}) n += ci->Valid_CINFO != 0 ? 5 : 1;
  for (const st_QMP* head : {cspec.FwdQMP_head, cspec.RevQMP_head})
    for (const st_QMP* q = head; q != nullptr; q = q->next) n += 3u + q->LEN;
  n += 2;
  const unsigned per_rule = cspec.ClassifierRules.Version == 1 ? 3 : 2;
  for (const st_ClassifierRule* r = cspec.ClassifierRules.head; r != nullptr; r = r->next) n += per_rule + r->Length;
  return n;
}

}  // namespace conn_mngr
