// SPDX-License-Identifier: BSD-3-Clause
// One station reached through an adapter: open it, read its parameters in
// their shapes, write them (and read them back), restart it and wait until
// it answers again. Every failure comes back as a Result with the words the
// person needs; nothing is printed here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/mac.h"
#include "client/result.h"
#include "ravlink.h"
#include "station/params.h"
#include "station/settings.h"

namespace client {

constexpr uint32_t kDefaultDiscoveryMs = 1000;

struct StationAddress {
  std::string mac;         // "XX:XX:XX:XX:XX:XX"
  std::string adapter;     // MAC text of the PC adapter
  bool encrypted = false;  // MMV 1: vendor requests are encrypted with the device password
};

struct Param {
  unsigned size = 0;
  std::vector<uint32_t> values;
};

// One network the station belongs to.
struct Network {
  std::array<uint8_t, 7> nid{};
  unsigned snid = 0;
  unsigned tei = 0;
  unsigned role = 0;
  MacAddress cco;
};

// What the station bridges.
struct Bridge {
  bool bridging = false;
  unsigned btei = 0;  // only when bridging
  std::vector<MacAddress> addresses;
};

class Station {
 public:
  explicit Station(StationAddress address) : address_(std::move(address)) {}
  const StationAddress& address() const { return address_; }
  const std::string& mac() const { return address_.mac; }

  // Binds the library to this station; a Session must be open.
  Result open(const std::string& password) const;

  Result read(uint16_t id, Param* out) const;
  // One of the station's known parameters, whole in its shape (a short or
  // wider answer would be saved and written back as something else).
  Result readWhole(const station::ParamShape& shape, Param* out) const;
  // A parameter of one value; of width bytes unless width is 0.
  Result readWord(uint16_t id, uint32_t* out, unsigned width = 0) const;
  // Values of size 1, 2 or 4 bytes; at least one.
  Result write(uint16_t id, unsigned size, const std::vector<uint32_t>& values) const;
  // write, then a read of the whole parameter that must give the values back.
  Result writeAndReadBack(const station::ParamShape& shape, const std::vector<uint32_t>& values) const;

  // What an upgrade resets, every parameter whole.
  Result readSettings(station::Settings* s) const;
  Result writeSetting(uint16_t id, const station::Settings& s) const;

  // The networks it belongs to, first the one it takes part in.
  Result readNetworks(std::vector<Network>* out) const;
  // kErrorConfirmation when the station has no bridge information to give.
  Result readBridge(Bridge* out) const;
  // The executor's status of a read of parameter id, the answer dropped:
  // tells a silent station from one that answers, asking nothing more.
  unsigned readStatus(uint16_t id) const;

  // Sends one file of an upgrade (type as the library numbers them); on
  // false *info says why. progress may be null.
  bool transfer(const std::string& path, unsigned type, tS_UpgradeErrorInfo* info,
                ravlink_upgrade_progress progress, void* user) const;

  Result restart() const;
  // Until the station answers a read of its identity again, or wait_ms
  // passed; its firmware version in *version.
  Result waitUntilBack(uint32_t wait_ms, std::string* version) const;

  // Puts the station's settings back to the ones it left the factory with.
  Result factoryReset() const;
  // Whether the station answers encrypted requests made with password;
  // changes nothing on the station. Leaves the library bound with password:
  // open again before further requests.
  Result checkDevicePassword(const std::string& password, bool* matches) const;
  // Whether the station's NMK is the one derived from password (1 to 64
  // characters); changes nothing.
  Result checkNetworkPassword(const std::string& password, bool* matches) const;
  // Blinks the LED for seconds (at least 1) by toggling it in the option
  // word, then writes the word back exactly as it was and reads it back;
  // the word is put back after a failed toggle too.
  Result identify(unsigned seconds) const;

  // The Result of an executor's status other than decoded; what names the
  // operation ("reading parameter 73").
  Result statusFailure(const std::string& what, unsigned status, const tS_APL2C_ERROR_CNF& e) const;
  // An encrypted request without an answer from a station that answers
  // discovery: most likely the device password does not match.
  std::string passwordHint() const;

 private:
  Result refusal(const std::string& what, unsigned status, const tS_APL2C_ERROR_CNF& e, unsigned code) const;

  StationAddress address_;
};

}  // namespace client
