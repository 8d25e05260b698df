// SPDX-License-Identifier: BSD-3-Clause
// CSPEC helpers for tests: a readable dump for comparing two CSPECs, the
// request bytes Exec_APCM_CONN_ADD sends, and a decode of such bytes.
#pragma once

#include <cstdio>
#include <string>

#include "core/n3/conn_mngr/conn_mngr.h"
#include "n3/fake_station.h"

inline std::string Hex(const unsigned char* p, unsigned n) {
  std::string s;
  char b[4];
  for (unsigned i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02X ", p[i]);
    s += b;
  }
  return s;
}

// Everything a CSPEC holds, list by list, so a mismatch shows where.
inline std::string Dump(const tS_CSPEC& c) {
  std::string s = "LEN " + std::to_string(c.CSPEC_LEN) + "\n";
  for (const tS_CINFO* ci : {&c.Forward_CINFO, &c.Reverse_CINFO}) {
    s += "CINFO " + std::to_string(ci->Valid_CINFO) + " " + std::to_string(ci->MacServiceType) + " " +
         std::to_string(ci->UserPriority) + " " + std::to_string(ci->ATS_HLE) + " " + std::to_string(ci->Smoothing) +
         "\n";
  }
  for (const st_QMP* head : {c.FwdQMP_head, c.RevQMP_head}) {
    s += "QMPs\n";
    for (const st_QMP* q = head; q != nullptr; q = q->next)
      s += " " + std::to_string(q->F_R) + " " + std::to_string(q->LEN) + " " + std::to_string(q->FID) + ": " +
           Hex(q->body, q->LEN) + "\n";
  }
  const tS_ClassifierRuleSet& rs = c.ClassifierRules;
  s += "rules v" + std::to_string(rs.Version) + " n" + std::to_string(rs.NumRules) + "\n";
  for (const st_ClassifierRule* r = rs.head; r != nullptr; r = r->next)
    s += " " + std::to_string(r->F_R) + " " + std::to_string(r->Type) + " " + std::to_string(r->Length) + ": " +
         Hex(r->body, r->Length) + "\n";
  return s;
}

// The request payload as Exec_APCM_CONN_ADD builds it (no station answers).
inline Bytes ConnAddRequest(const tS_CSPEC& c) {
  FakeStation::Get().Reset();
  tS_APCM_CONN_ADD_Result r{};
  Exec_APCM_CONN_ADD(c, &r);
  EXPECT_EQ(r.status, 0u);
  return FakeStation::Get().sent.empty() ? Bytes{} : FakeStation::Get().sent.back().body;
}

// Decodes a CSPEC and its rule set; false when the readers reject the bytes.
inline bool Decode(const Bytes& wire, tS_CSPEC* out, size_t* used = nullptr) {
  TRxPacket p;
  for (uint8_t b : wire) p.push_back(static_cast<unsigned char>(b));
  n3::Confirmation c(p);
  *out = tS_CSPEC{};
  if (!conn_mngr::ReadCSPEC(c, out)) return false;
  if (!conn_mngr::ReadClassifierRuleSet(c, &out->ClassifierRules)) {
    conn_mngr::cspec_free(out);
    return false;
  }
  if (used != nullptr) *used = c.pos();
  return true;
}
