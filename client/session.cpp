// SPDX-License-Identifier: BSD-3-Clause
#include "client/session.h"

#include <mutex>

#include "client/api.h"

namespace client {

namespace {
std::mutex g_depth_lock;
// Counts the Sessions that are open now. The lock covers both the count and the ini or close call,
// so two threads cannot both open or both close the library.
int g_depth = 0;
}  // namespace

// The version in use is read before the new one is set, and the destructor puts it back.
MmvScope::MmvScope(unsigned mmv) : before_(api().get_mmv()) { api().set_mmv(mmv); }

MmvScope::~MmvScope() { api().set_mmv(before_); }

// The old version is always read, but only put back when a nonzero mmv was set.
Session::Session(unsigned mmv) : mmv_before_(api().get_mmv()), set_mmv_(mmv != 0) {
  {
    std::lock_guard<std::mutex> hold(g_depth_lock);
    // Only the first Session opens the library. Nested Sessions just raise the count.
    if (g_depth++ == 0) api().ini();
  }
  if (set_mmv_) api().set_mmv(mmv);
}

Session::~Session() {
  // The version is put back before the count drops, so the last Session restores it while the
  // library is still open.
  if (set_mmv_) api().set_mmv(mmv_before_);
  std::lock_guard<std::mutex> hold(g_depth_lock);
  // Only the last Session to end closes the library.
  if (--g_depth == 0) api().close();
}

int Session::depth() {
  std::lock_guard<std::mutex> hold(g_depth_lock);
  return g_depth;
}

std::vector<Adapter> listAdapters() {
  const Api& a = api();
  // The library's list is copied into Adapters and released by freealldevs when this scope ends. A
  // null name, description or mac becomes an empty string.
  LibraryList<tS_ravlink_if, void (*)(tS_ravlink_if*)> list(a.findalldevs(), a.freealldevs);
  std::vector<Adapter> out;
  for (const tS_ravlink_if* i = list.head(); i != nullptr; i = i->next)
    out.push_back({i->index, i->name != nullptr ? i->name : "", i->description != nullptr ? i->description : "",
                   i->mac != nullptr ? i->mac : ""});
  return out;
}

namespace {
// Matches by exact name first, then by MAC address in any text form parse accepts. With byIndex it
// also matches a decimal of one to three digits equal to the index, so "2" names the adapter with
// index 2. The size limit keeps stoul in range.
bool names(const std::string& choice, const Adapter& a, bool byIndex) {
  if (choice == a.name) return true;
  MacAddress want, have;
  if (MacAddress::parse(choice, &want) && MacAddress::parse(a.mac, &have) && want == have) return true;
  return byIndex && !choice.empty() && choice.find_first_not_of("0123456789") == std::string::npos &&
         choice.size() < 4 && std::stoul(choice) == a.index;
}
}  // namespace

Result selectAdapters(const std::string& choice, std::vector<Adapter>* out, bool byIndex) {
  std::string known;
  for (const Adapter& a : listAdapters()) {
    // known collects every adapter, matched or not, for the usage message.
    known += (known.empty() ? "" : ", ") + a.name + " (" + a.mac + ")";
    // Every adapter that matches is kept. A choice can therefore select more than one, for example
    // one adapter by name and another by index.
    if (choice.empty() || names(choice, a, byIndex)) out->push_back(a);
  }
  if (!choice.empty() && out->empty())
    return Result::fail(Failure::kUsage,
                        "no adapter " + choice + "; the adapters are: " + (known.empty() ? "none" : known));
  // Reached only when choice is empty and there are no adapters at all.
  if (out->empty()) return Result::fail(Failure::kNoAdapter, "no Ethernet adapter found");
  return Result::success();
}

std::string noSuchStation(const std::string& mac) {
  return "no such station " + mac + " (it does not answer a discovery)";
}

std::vector<MacAddress> discoverStations(const std::string& adapterMac, uint32_t ms) {
  const Api& a = api();
  LibraryList<ts_kivra_node, ts_kivra_node* (*)(ts_kivra_node*)> nodes(a.discovery(adapterMac.c_str(), ms),
                                                                        a.freediscoveryinfo);
  std::vector<MacAddress> out;
  // Each node's six bytes become a MacAddress. The library's list is released when nodes goes out
  // of scope.
  for (const ts_kivra_node* n = nodes.head(); n != nullptr; n = n->next) out.emplace_back(n->mac);
  return out;
}

std::vector<Discovered> discoverNodes(const std::string& adapterMac, uint32_t ms, int tries) {
  const Api& a = api();
  std::vector<Discovered> out;
  // Runs a fresh discovery until one finds a station or the tries run out. With tries of 0 or less
  // it returns an empty list.
  for (int call = 0; call < tries && out.empty(); ++call) {
    LibraryList<ts_kivra_node, ts_kivra_node* (*)(ts_kivra_node*)> nodes(a.discovery(adapterMac.c_str(), ms),
                                                                          a.freediscoveryinfo);
    for (const ts_kivra_node* n = nodes.head(); n != nullptr; n = n->next)
      out.push_back({MacAddress(n->mac), n->kind, n->kind == 0 || n->kind == 1, n->mmv,
                     n->text != nullptr ? n->text : ""});
  }
  return out;
}

Result adapterOfStation(const std::vector<Adapter>& adapters, const MacAddress& station, uint32_t ms,
                        std::string* adapterMac) {
  // A single adapter is taken without a discovery, whether or not the station would answer on it.
  if (adapters.size() == 1) {
    *adapterMac = adapters[0].mac;
    return Result::success();
  }
  // Otherwise the adapters are tried in order, each with its own discovery. The first adapter on
  // which the station's address appears wins.
  for (const Adapter& a : adapters)
    for (const MacAddress& m : discoverStations(a.mac, ms))
      if (m == station) {
        *adapterMac = a.mac;
        return Result::success();
      }
  return Result::fail(Failure::kNoAnswer, station.text() + " did not answer a discovery on any adapter");
}

}  // namespace client
