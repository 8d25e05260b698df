// SPDX-License-Identifier: BSD-3-Clause
// The everyday changes of a powerline network, for ravctl and the network
// window alike: a new network password for several stations, the LED and the
// device name of one. The parameter layouts come from station/; these
// functions only add the order of the writes and the read-back. No Qt.
//
// Same threading rule as netview.h: one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "netview/netview.h"
#include "station/identity.h"
#include "station/params.h"

namespace netview {

// Why an action did not complete, so that callers can map it to their own
// terms (ravctl's exit statuses, the window's status line).
enum class Failure {
  None,
  NoAnswer,  // the station said nothing (or cannot be opened)
  Refused,   // it answered with an error, a refusal or another value than written
};

struct ActionResult {
  Failure failure = Failure::None;
  std::string error;  // empty when it worked
  bool ok() const { return failure == Failure::None; }
};

// NMK and NID of a network password, as `ravctl keys nmk` and `ravctl keys
// nid` (security level 0) derive them.
struct NetworkKey {
  std::array<uint8_t, station::kNmkSize> nmk{};
  std::array<uint8_t, station::kNidSize> nid{};
};
constexpr size_t kMaxNetworkPassword = 64;
// false with the reason for an empty password or one over 64 characters.
bool DeriveNetworkKey(const std::string& password, NetworkKey* out, std::string* why);

// The stations of net that are in targets, in the order a new key is written:
// remote stations first, then the CCo, the station attached to the PC last, so
// that the PC keeps its way to the others until they have the key. The order
// among remote stations is the network's.
std::vector<Station> KeyWriteOrder(const Network& net, const std::vector<Mac>& targets);

struct KeyWrite {
  Mac mac{};
  Station::Role role = Station::Role::Remote;
  bool attached = false;
  ActionResult result;
};
struct KeyCheck {
  Mac mac{};
  bool answering = false;  // answered the discovery and the network information request
  bool new_key = false;    // reports the new NID
};
struct PasswordReport {
  std::vector<KeyWrite> writes;  // in the order written
  std::vector<KeyCheck> after;   // every station of the discovery after the writes
  bool ok() const;               // every write worked
};

// Writes NMK (parameter 74), then NID (parameter 73) to every station of
// targets in KeyWriteOrder, going on after a station that fails (it keeps its
// old key, named in its result), then runs a discovery on net's adapter and
// asks every station found for its NID. targets must be stations of net.
PasswordReport SetNetworkPassword(const Network& net, const std::vector<Mac>& targets, const NetworkKey& key,
                                  const Options& options = {});

// The LED on or off: the option word is read, only its LED bits changed,
// written back and read back.
ActionResult SetLed(int adapter_index, const Mac& station, bool on, const Options& options = {});
// The LED state from the option word; false with the reason in result.
bool ReadLed(int adapter_index, const Mac& station, bool* on, ActionResult* result, const Options& options = {});

// A device name a station can hold: at most 24 bytes, no control characters.
// Inner and leading spaces are kept as given; trailing ones would read back
// as padding, so they are refused too.
bool CheckDeviceName(const std::string& name, std::string* why);
// The identity block read, only the name replaced, written back and read
// back; the firmware text is kept byte for byte.
ActionResult Rename(int adapter_index, const Mac& station, const std::string& name, const Options& options = {});

}  // namespace netview
