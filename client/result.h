// SPDX-License-Identifier: BSD-3-Clause
// What a station operation came to: nothing wrong, or a kind of failure and
// the words for the person. Each front end maps the kind to its own exit
// status or message; nobody searches the text.
#pragma once

#include <string>

namespace client {

enum class Failure {
  kNone,
  kUsage,              // the caller's input: no such adapter, not a MAC address
  kNoRights,           // the process may not capture packets
  kNoAdapter,          // no Ethernet adapter at all
  kNoAnswer,           // status 0, or no station answered a discovery
  kErrorConfirmation,  // status 2
  kRejected,           // status 3: wrong type, length or value
  kRefused,            // decoded, with a result code other than 0
  kWrongShape,         // an answer of other size or count than the parameter has
  kNotStored,          // written, but reads back otherwise
  kOpenFailed,         // the adapter could not be opened
  kNotBack,            // no answer within the wait after a restart
};

struct Result {
  Failure failure = Failure::kNone;
  std::string text;

  bool ok() const { return failure == Failure::kNone; }
  static Result success() { return {}; }
  static Result fail(Failure kind, std::string why) { return {kind, std::move(why)}; }
};

}  // namespace client
