// SPDX-License-Identifier: BSD-3-Clause
// Everyday tasks on one station: a factory reset, password checks that
// change nothing, and blinking its LED so a person can find it.
#include <algorithm>
#include <cstring>

#include "client/api.h"
#include "client/clock.h"
#include "client/session.h"
#include "client/station.h"

namespace client {

namespace {
// The station ignores the request's one byte; 0 is what a caller without
// other knowledge sends.
constexpr unsigned char kFactoryResetArg = 0;
constexpr size_t kMaxPassword = 64;
// Half a blink: long enough to see, short enough to tell from a steady LED.
constexpr int64_t kBlinkHalfMs = 500;
}  // namespace

Result Station::factoryReset() const {
  tS_APFW_FACTORY_RESET_Result r;
  std::memset(&r, 0, sizeof r);
  api().factory_reset(kFactoryResetArg, &r);
  if (r.status != RAVLINK_STATUS_DECODED) return statusFailure("factory reset", r.status, r.error_cnf);
  return Result::success();
}

Result Station::checkDevicePassword(const std::string& password, bool* matches) const {
  *matches = false;
  if (password.size() > kMaxPassword)
    return Result::fail(Failure::kUsage, "a device password has at most 64 characters");
  // Only encrypted requests test the password, whatever the station speaks
  // otherwise.
  MmvScope mmv(1);
  StationAddress probeAddress = address_;
  probeAddress.encrypted = true;
  const Station probe(probeAddress);
  if (Result r = probe.open(password); !r.ok()) return r;
  tS_APL2C_ERROR_CNF none;
  std::memset(&none, 0, sizeof none);
  switch (const unsigned status = probe.readStatus(station::kParamIdentity)) {
    case RAVLINK_STATUS_DECODED:
    case RAVLINK_STATUS_ERROR_CNF:
      // Either answer was encrypted with that password, so it read the request.
      *matches = true;
      return Result::success();
    case RAVLINK_STATUS_NO_CNF: {
      MacAddress mac;
      if (!MacAddress::parse(address_.mac, &mac)) return Result::fail(Failure::kUsage, address_.mac + " is no MAC address");
      for (const MacAddress& m : discoverStations(address_.adapter, kDefaultDiscoveryMs))
        if (m == mac) return Result::success();
      return Result::fail(Failure::kNoAnswer, noSuchStation(address_.mac));
    }
    default: return statusFailure("checking the device password", status, none);
  }
}

Result Station::checkNetworkPassword(const std::string& password, bool* matches) const {
  *matches = false;
  if (password.empty() || password.size() > kMaxPassword)
    return Result::fail(Failure::kUsage, "a network password has 1 to 64 characters");
  unsigned char derived[station::kNmkSize];
  if (api().generate_nmk(password.c_str(), derived) != 1)
    return Result::fail(Failure::kUsage, "a network password has 1 to 64 characters");
  Param nmk;
  if (Result r = readWhole(*station::shapeOf(station::kParamNmk), &nmk); !r.ok()) return r;
  *matches = std::equal(nmk.values.begin(), nmk.values.end(), derived);
  return Result::success();
}

Result Station::identify(unsigned seconds) const {
  if (seconds == 0) return Result::fail(Failure::kUsage, "blinking takes at least one second");
  const station::ParamShape& shape = *station::shapeOf(station::kParamOptions);
  uint32_t word = 0;
  if (Result r = readWord(shape.id, &word, shape.width); !r.ok()) return r;
  const uint32_t toggled = station::ledWordWithState(word, station::ledStateFromWord(word) == 1 ? 0 : 1);
  const int64_t end = clock().nowMs() + static_cast<int64_t>(seconds) * 1000;
  Result blinking = Result::success();
  bool lit = false;
  for (int64_t next = clock().nowMs(); next < end; next += kBlinkHalfMs) {
    clock().waitUntil(next);
    lit = !lit;
    blinking = write(shape.id, shape.width, {lit ? toggled : word});
    if (!blinking.ok()) break;
  }
  if (blinking.ok()) clock().waitUntil(end);
  // The word as it was, whatever happened above: the person's LED setting
  // and every other bit of it stay theirs.
  const Result restored = writeAndReadBack(shape, {word});
  if (!restored.ok()) {
    if (!blinking.ok()) return Result::fail(blinking.failure, blinking.text + "; putting the option word back: " + restored.text);
    return restored;
  }
  return blinking;
}

}  // namespace client
