// SPDX-License-Identifier: BSD-3-Clause
#include "netview/actions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "client/api.h"
#include "client/session.h"
#include "client/station.h"
#include "ravlink.h"
#include "station/text.h"

namespace netview {

namespace {

// An empty password option falls back to station::kDevicePassword, so callers set one only for
// stations whose device password was changed.
std::string Password(const Options& o) { return o.password.empty() ? station::kDevicePassword : o.password; }

// Lists the adapters afresh on each call, so an index whose adapter has gone away since the
// network was gathered gives nullopt.
std::optional<Adapter> AdapterByIndex(int index) {
  for (const Adapter& a : ListAdapters())
    if (a.index == index) return a;
  return std::nullopt;
}

// Matches by MAC, and by name only when the network recorded no adapter MAC; the first listed
// adapter that matches is returned.
std::optional<Adapter> AdapterOf(const Network& net) {
  for (const Adapter& a : ListAdapters())
    if (a.mac == net.adapter_mac || (net.adapter_mac.empty() && a.name == net.adapter)) return a;
  return std::nullopt;
}

ActionResult Fail(Failure f, const std::string& why) { return ActionResult{f, why}; }

// A client result in the terms of the callers: silence (or no way to the
// station) apart from every other failure.
ActionResult From(const client::Result& r) {
  switch (r.failure) {
    case client::Failure::kNone: return {};
    case client::Failure::kNoAnswer:
    case client::Failure::kNoAdapter:
    case client::Failure::kNotBack:
    case client::Failure::kOpenFailed: return Fail(Failure::NoAnswer, r.text);
    default: return Fail(Failure::Refused, r.text);
  }
}

// A fresh handle for each request, built from the station MAC as text and the adapter MAC; the
// flag is true only when the options ask for message version 1. The caller's Session must be alive
// while it is used.
client::Station Handle(const Adapter& a, const Mac& st, const Options& o) {
  return client::Station({MacText(st), a.mac, o.mmv == 1});
}

ActionResult OpenStation(const Adapter& a, const Mac& st, const Options& o) {
  return From(Handle(a, st, o).open(Password(o)));
}

// A whole parameter of the shape station/ gives for id.
ActionResult ReadWhole(const client::Station& link, uint16_t id, std::vector<uint32_t>* values) {
  // values is replaced only when the read succeeds; the result of shapeOf is dereferenced, so id
  // must be a parameter that station/ describes.
  client::Param p;
  const client::Result r = link.readWhole(*station::shapeOf(id), &p);
  if (r.ok()) *values = p.values;
  return From(r);
}

// One value per byte, widened unchanged: {0x12, 0xAB} becomes the 32-bit values {0x12, 0xAB}.
template <size_t N>
std::vector<uint32_t> Values(const std::array<uint8_t, N>& bytes) {
  return std::vector<uint32_t>(bytes.begin(), bytes.end());
}

// Writes values, reads them back and compares.
ActionResult WriteChecked(const client::Station& link, uint16_t id, const std::vector<uint32_t>& values) {
  // Through From, any failure that is not one of the silent kinds becomes Refused.
  return From(link.writeAndReadBack(*station::shapeOf(id), values));
}

bool Listed(const std::vector<Mac>& list, const Mac& m) { return std::find(list.begin(), list.end(), m) != list.end(); }

}  // namespace

bool DeriveNetworkKey(const std::string& password, NetworkKey* out, std::string* why) {
  // The comma expression stores the reason and returns false in one statement; the length is
  // counted in bytes, as size() counts.
  if (password.empty()) return *why = "the network password must not be empty", false;
  if (password.size() > kMaxNetworkPassword)
    return *why = "a network password has at most 64 characters; this one has " + std::to_string(password.size()),
           false;
  // The NID is derived from the NMK, not from the password, with 0 as the second argument.
  ravlink_GenerateNMK(password.c_str(), out->nmk.data());
  ravlink_GenerateNID(out->nmk.data(), 0, out->nid.data());
  return true;
}

std::vector<Station> KeyWriteOrder(const Network& net, const std::vector<Mac>& targets) {
  // Walking net.stations rather than targets keeps the network's order, drops targets that are not
  // in net, and gives one entry even for a MAC listed twice.
  std::vector<Station> out;
  for (const Station& st : net.stations)
    if (Listed(targets, st.mac)) out.push_back(st);
  // 0 remote, 1 the CCo, 2 the station the PC reaches the others through.
  auto rank = [](const Station& st) { return st.attached ? 2 : st.cco ? 1 : 0; };
  // stable_sort keeps the network order within a rank, and an attached CCo ranks 2: [remote R1,
  // CCo C, attached L, remote R2] becomes [R1, R2, C, L].
  std::stable_sort(out.begin(), out.end(), [&](const Station& a, const Station& b) { return rank(a) < rank(b); });
  return out;
}

bool PasswordReport::ok() const {
  for (const KeyWrite& w : writes)
    if (!w.result.ok()) return false;
  return true;
}

PasswordReport SetNetworkPassword(const Network& net, const std::vector<Mac>& targets, const NetworkKey& key,
                                  const Options& o) {
  PasswordReport report;
  const std::optional<Adapter> adapter = AdapterOf(net);
  for (const Station& st : KeyWriteOrder(net, targets)) {
    KeyWrite w;
    w.mac = st.mac;
    w.role = st.role;
    w.attached = st.attached;
    // Every target gets its entry before any request, so the report names each one even when the
    // adapter is gone.
    report.writes.push_back(w);
  }
  if (!adapter) {
    for (KeyWrite& w : report.writes) w.result = Fail(Failure::NoAnswer, "adapter " + net.adapter + " is gone");
    return report;
  }
  {
    // This Session ends at the closing brace, before the discovery below; the checks run under a
    // second one.
    Session session(o.mmv);
    for (KeyWrite& w : report.writes) {
      // Each station stops at its first failure, so the NID is written only after the NMK write
      // and read-back worked; a failing station does not stop the next.
      w.result = OpenStation(*adapter, w.mac, o);
      if (w.result.ok()) w.result = WriteChecked(Handle(*adapter, w.mac, o), station::kParamNmk, Values(key.nmk));
      if (w.result.ok()) w.result = WriteChecked(Handle(*adapter, w.mac, o), station::kParamNid, Values(key.nid));
    }
  }
  // Who answers now, and under which key.
  for (const client::MacAddress& m : client::discoverStations(adapter->mac, o.discovery_ms)) {
    // Every station the discovery finds gets a check, whether it was a target or not.
    KeyCheck c;
    c.mac = m.bytes();
    report.after.push_back(c);
  }
  Session session(o.mmv);
  for (KeyCheck& c : report.after) {
    // A station that cannot be opened or whose networks cannot be read keeps answering and new_key
    // false.
    if (!OpenStation(*adapter, c.mac, o).ok()) continue;
    std::vector<client::Network> networks;
    if (!Handle(*adapter, c.mac, o).readNetworks(&networks).ok()) continue;
    c.answering = true;
    // Only the first network in the answer is compared; an empty list gives new_key false.
    c.new_key = !networks.empty() && std::memcmp(networks.front().nid.data(), key.nid.data(), key.nid.size()) == 0;
  }
  return report;
}

// On failure *on is left untouched and result holds the reason; a missing adapter counts as
// NoAnswer.
bool ReadLed(int adapter_index, const Mac& station, bool* on, ActionResult* result, const Options& o) {
  const std::optional<Adapter> adapter = AdapterByIndex(adapter_index);
  if (!adapter) {
    *result = Fail(Failure::NoAnswer, "no adapter with index " + std::to_string(adapter_index));
    return false;
  }
  Session session(o.mmv);
  *result = OpenStation(*adapter, station, o);
  std::vector<uint32_t> word;
  if (result->ok()) *result = ReadWhole(Handle(*adapter, station, o), station::kParamOptions, &word);
  if (!result->ok()) return false;
  *on = station::ledStateFromWord(word[0]) == 1;
  return true;
}

ActionResult SetLed(int adapter_index, const Mac& station, bool on, const Options& o) {
  const std::optional<Adapter> adapter = AdapterByIndex(adapter_index);
  if (!adapter) return Fail(Failure::NoAnswer, "no adapter with index " + std::to_string(adapter_index));
  Session session(o.mmv);
  ActionResult r = OpenStation(*adapter, station, o);
  std::vector<uint32_t> word;
  if (r.ok()) r = ReadWhole(Handle(*adapter, station, o), station::kParamOptions, &word);
  if (!r.ok()) return r;
  // Read, change, write: bits of the option word other than the LED's keep the values just read.
  const uint32_t next = station::ledWordWithState(word[0], on ? 1 : 0);
  return WriteChecked(Handle(*adapter, station, o), station::kParamOptions, {next});
}

bool CheckDeviceName(const std::string& name, std::string* why) {
  // The checks run in this order and the first that fails gives the reason; the limit counts
  // bytes, and an empty name passes every check.
  if (name.size() > station::kNameSize)
    return *why = "a device name has at most 24 characters (bytes); '" + name + "' has " +
                  std::to_string(name.size()),
           false;
  // Read back, a name is UTF-8 when it is valid UTF-8: anything else would
  // not come back as written.
  if (!station::isUtf8(name)) return *why = "a device name must be UTF-8 text", false;
  if (station::escapeControls(name) != name) return *why = "a device name holds no control characters", false;
  if (!name.empty() && name.back() == ' ')
    return *why = "a device name cannot end with a space: the station's padding would swallow it", false;
  return true;
}

ActionResult Rename(int adapter_index, const Mac& station, const std::string& name, const Options& o) {
  std::string why;
  // The name is checked before the adapter lookup, so a bad name is Refused without any request to
  // the station.
  if (!CheckDeviceName(name, &why)) return Fail(Failure::Refused, why);
  const std::optional<Adapter> adapter = AdapterByIndex(adapter_index);
  if (!adapter) return Fail(Failure::NoAnswer, "no adapter with index " + std::to_string(adapter_index));
  Session session(o.mmv);
  ActionResult r = OpenStation(*adapter, station, o);
  std::vector<uint32_t> raw;
  if (r.ok()) r = ReadWhole(Handle(*adapter, station, o), station::kParamIdentity, &raw);
  if (!r.ok()) return r;
  station::Identity block{};
  // The read values are narrowed back to bytes to rebuild the identity block, into which withName
  // puts the new name.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(raw[i]);
  return WriteChecked(Handle(*adapter, station, o), station::kParamIdentity, Values(station::withName(block, name)));
}

}  // namespace netview
