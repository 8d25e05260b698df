// SPDX-License-Identifier: BSD-3-Clause
#include "core/wire/matcher.h"

#include "core/wire/catalogue.h"

namespace wire {

uint16_t ExpectedCnf(uint16_t req) {
  const Message* m = FindRequest(req);
  return m != nullptr && m->cnf != 0 ? m->cnf : static_cast<uint16_t>(req + 1);
}

Outcome Match(const Pending& p, const Received& m) {
  if (m.bad_crc) {
    // A damaged or forged indication reaches no subscriber and is not
    // acknowledged.
    if (IsIndication(m.mmtype)) return Outcome::kDrop;
    return p.active && p.encrypted ? Outcome::kBadCrc : Outcome::kDrop;
  }
  if (IsIndication(m.mmtype)) return Outcome::kIndication;
  if (!p.active) return Outcome::kDrop;
  // Anyone on the wire can send a clear frame or a standard one: an answer
  // counts only on the request's own channel.
  if (m.mtype != p.mtype || (p.encrypted && !m.sealed)) return Outcome::kDrop;
  if (IsErrorConfirmation(m.mmtype) && m.id == p.msg_id) return Outcome::kErrorCnf;
  if (m.mmtype != ExpectedCnf(p.req)) return Outcome::kDrop;
  if (m.id != p.msg_id) {
    // The answer to the previous request, arriving after it timed out (255
    // precedes 0).
    if (p.msg_id == static_cast<uint8_t>(m.id + 1)) return Outcome::kDrop;
    return Outcome::kBadSequence;
  }
  return Outcome::kProper;
}

}  // namespace wire
