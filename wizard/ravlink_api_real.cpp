// SPDX-License-Identifier: BSD-3-Clause
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "client/capture.h"
#include "ravlink_api.h"

namespace {
// RAVLINK_PCAP=FILE records the frames of every scan and upgrade into FILE;
// the recording spans the sessions, so it starts once.
void iniWithCapture() {
  static bool started = false;
  const char* path = std::getenv("RAVLINK_PCAP");
  if (!started && path != nullptr && path[0] != '\0' && !ravlink_set_capture_file(path))
    std::fprintf(stderr, "upgrade_utility: cannot write the capture file %s: %s\n", path,
                 client::captureFileRefusal(errno).c_str());
  started = true;
  ravlink_ini();
}
}  // namespace

const RavlinkApi* realRavlinkApi() {
  static const RavlinkApi api = [] {
    RavlinkApi a = *client::realApi();
    a.ini = iniWithCapture;
    return a;
  }();
  return &api;
}
