// SPDX-License-Identifier: BSD-3-Clause
#include "client/capture.h"

#include "client/api.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace client {

// Reads the text line by line and stops at the first line that begins "CapEff:". It skips any
// spaces and tabs after the colon, reads the rest as a hex mask, and tests bit 13 (CAP_NET_RAW).
// Example: "CapEff:\t0000000000002000" gives 0x2000, whose bit 13 is set, so the result is true.
// With no CapEff line the result is false.
bool statusAllowsCapture(const std::string& proc_status) {
  constexpr unsigned kCapNetRaw = 13;
  size_t pos = 0;
  while (pos < proc_status.size()) {
    size_t end = proc_status.find('\n', pos);
    if (end == std::string::npos) end = proc_status.size();
    const std::string line = proc_status.substr(pos, end - pos);
    pos = end + 1;
    if (line.compare(0, 7, "CapEff:") != 0) continue;
    size_t i = 7;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::string hex = line.substr(i);
    // Limiting the mask to 1 to 16 hex digits keeps stoull from throwing or overflowing 64 bits.
    // An empty or malformed mask counts as no capability.
    if (hex.empty() || hex.size() > 16 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return false;
    return ((std::stoull(hex, nullptr, 16) >> kCapNetRaw) & 1) != 0;
  }
  return false;
}

bool processCanCapture() {
  std::ifstream in("/proc/self/status");
  std::ostringstream text;
  // If the file cannot be opened, this copies no text. The empty string then reads as no CapEff
  // line, so the result is false.
  text << in.rdbuf();
  return statusAllowsCapture(text.str());
}

// Goes through the installed table, so a test decides the answer. The real table points this at
// processCanCapture.
bool canCapture() { return api().can_capture(); }

std::string captureFileRefusal(int err) {
  // ELOOP and EPERM get a sentence on why the file was refused. Any other errno falls back to the
  // system's own message.
  switch (err) {
    case ELOOP: return "it is a symbolic link (refused: the capture can hold network keys)";
    case EPERM: return "it is not a regular file of yours (refused: the capture can hold network keys)";
    default: return std::strerror(err);
  }
}

}  // namespace client
