// SPDX-License-Identifier: BSD-3-Clause
// The library's lifetime and the adapters a front end works through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/mac.h"
#include "client/result.h"
#include "ravlink.h"

namespace client {

// The management-message version for a scope; the one found is put back at
// its end, so that nested work with another version leaves none behind.
class MmvScope {
 public:
  explicit MmvScope(unsigned mmv);
  ~MmvScope();
  MmvScope(const MmvScope&) = delete;
  MmvScope& operator=(const MmvScope&) = delete;

 private:
  unsigned before_;
};

// The library up from the first Session to the end of the last one: an
// operation may open a Session inside another's without closing the stack
// under it. mmv 0 keeps the version as it is.
class Session {
 public:
  explicit Session(unsigned mmv = 0);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // How many Sessions are open now.
  static int depth();

 private:
  unsigned mmv_before_;
  bool set_mmv_;
};

// A list handed out by the library, released by the library's function.
template <class T, class Release>
class LibraryList {
 public:
  LibraryList(T* head, Release release) : head_(head), release_(release) {}
  ~LibraryList() {
    if (head_ != nullptr) release_(head_);
  }
  LibraryList(const LibraryList&) = delete;
  LibraryList& operator=(const LibraryList&) = delete;
  const T* head() const { return head_; }

 private:
  T* head_;
  Release release_;
};

struct Adapter {
  unsigned index = 0;  // 1-based, as the capture library lists it
  std::string name;
  std::string description;
  std::string mac;  // "XX:XX:XX:XX:XX:XX"
};

std::vector<Adapter> listAdapters();

// The adapters choice names: all of them when choice is empty, else the one
// whose MAC address (any of its text forms) or name it is; byIndex also
// takes a 1-based position. kUsage when none is, naming the adapters there
// are; kNoAdapter when there are none.
Result selectAdapters(const std::string& choice, std::vector<Adapter>* out, bool byIndex = false);

// The words every front end uses for a station that answers nothing, not
// even a discovery.
std::string noSuchStation(const std::string& mac);

// The stations that answer a discovery on the adapter within ms.
std::vector<MacAddress> discoverStations(const std::string& adapterMac, uint32_t ms);

struct Discovered {
  MacAddress mac;
  unsigned kind = 0;
  bool local = false;  // kind 0 or 1: attached to this adapter
  unsigned mmv = 0;    // the management-message version it speaks
  std::string text;    // what it said of itself, if anything
};
// The same with what each said of itself; up to tries discoveries until one
// finds a station.
std::vector<Discovered> discoverNodes(const std::string& adapterMac, uint32_t ms, int tries = 1);

// Of adapters, the first on which station answers a discovery within ms
// (the only one needs no discovery). kNoAnswer when it answers on none.
Result adapterOfStation(const std::vector<Adapter>& adapters, const MacAddress& station, uint32_t ms,
                        std::string* adapterMac);

}  // namespace client
