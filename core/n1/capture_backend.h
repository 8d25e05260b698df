// SPDX-License-Identifier: BSD-3-Clause
// The one seam between the library and the packet-capture library: adapter
// listing, live capture handles, frame transmission. Everything else stays
// free of capture-library calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One adapter as the capture library lists it.
struct TCaptureDeviceInfo {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::vector<uint32_t> ipv4;  // network byte order, in listing order
};

// USB monitors, loopback devices and the "any" pseudo-device never lead to a
// powerline network. Plain case-sensitive substring tests, so "wlo1" is
// excluded as well.
bool adapter_name_excluded(const std::string& name);

class ICaptureHandle {
 public:
  using FrameFn = std::function<void(const uint8_t* data, uint32_t caplen)>;

  virtual ~ICaptureHandle() = default;

  // Compiles (optimised, netmask 0) and installs a filter; false with the
  // capture library's text in err on failure.
  virtual bool SetFilter(const std::string& expr, std::string* err) = 0;
  // Calls fn for every captured frame until BreakLoop or a capture error,
  // sleeping without a time-out while no frame comes. Returns -2 after
  // BreakLoop, another negative value when the capture failed (the adapter
  // went away or down); the handle captures nothing more after that.
  virtual int Loop(const FrameFn& fn) = 0;
  // Makes Loop return; may be called from any thread, also before Loop runs.
  virtual void BreakLoop() = 0;
  // Waits up to the read time-out (10 ms) for one frame: 1 with data and
  // caplen set, 0 when none came, negative on error. data stays valid until
  // the next call. A handle serves either Loop or Next, not both.
  virtual int Next(const uint8_t** data, uint32_t* caplen) = 0;
  // Sends one complete frame; the capture library's result (0 sent).
  virtual int Send(const uint8_t* data, size_t len) = 0;
};

class ICaptureBackend {
 public:
  virtual ~ICaptureBackend() = default;

  // false with the error text in err when the adapters cannot be listed.
  virtual bool FindAllDevs(std::vector<TCaptureDeviceInfo>* out, std::string* err) = 0;
  // The adapter's current Ethernet address as "%02X:%02X:..." text; false
  // when it has none (not an Ethernet adapter, or gone). By default the
  // operating system's.
  virtual bool MacAddress(const std::string& device, std::string* mac);
  // The same address as 6 bytes; by default read from MacAddress.
  virtual bool HardwareAddress(const std::string& device, uint8_t mac[6]);
  // Opens a live capture: frames whole up to the largest Ethernet frame, not
  // promiscuous, 10 ms read time-out, immediate delivery, room for a burst
  // of thousands of frames.
  // Null with the reason in err on failure.
  virtual std::unique_ptr<ICaptureHandle> Open(const std::string& device, std::string* err) = 0;
  virtual const char* Version() = 0;
};

// The backend in use: the capture library unless a test installed another.
ICaptureBackend* capture_backend();
// Installs a backend (not owned); null goes back to the capture library.
void set_capture_backend(ICaptureBackend* backend);
