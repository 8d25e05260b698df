// SPDX-License-Identifier: BSD-3-Clause
// What a received message means for the request waiting for its answer:
// the transaction layer's matching rules without its threads and locks.
#pragma once

#include <cstdint>

namespace wire {

// The request waiting for its answer.
struct Pending {
  bool active = false;     // a request is waiting
  uint16_t req = 0;        // its MMTYPE
  uint16_t mtype = 0;      // its Ethernet type
  bool encrypted = false;  // sent at MMV 1 with the vendor framing
  uint8_t msg_id = 0;      // the id it carries
};

// A received message after the vendor framing was checked.
struct Received {
  uint16_t mmtype = 0;
  uint16_t mtype = 0;
  uint8_t id = 0;       // the message id (standard messages: the pending one)
  bool sealed = false;  // came with the vendor framing and its CRC passed
  bool bad_crc = false; // came with the vendor framing and failed its CRC
};

enum class Outcome {
  kDrop,           // nothing for the pending request
  kIndication,     // acknowledge and hand to the subscribers
  kProper,         // the request's confirmation
  kErrorCnf,       // the error confirmation for the request
  kBadSequence,    // its confirmation type with a wrong id: retry
  kBadCrc,         // a damaged answer on its channel: retry
};

Outcome Match(const Pending& p, const Received& m);

// The confirmation MMTYPE that answers a request.
uint16_t ExpectedCnf(uint16_t req);

}  // namespace wire
