// SPDX-License-Identifier: BSD-3-Clause
#include "backup_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "json_text.h"
#include "station_text.h"

namespace ravctl {

// Written as the "format" value and required verbatim by ParseBackup, so a JSON file of some other
// kind is refused before any key is read.
const char kBackupFormat[] = "ravctl-backup";

// The file appears whole or not at all: a temporary file beside it (mode
// 0600, it holds the network key) is renamed over it once written.
bool WriteBackupFile(const std::string& path, const std::string& text) {
  // mkstemp replaces the six X characters in place and creates the file with mode 0600; since the
  // name is path plus a suffix, the file lies in the same directory, and rename can replace path
  // in one step.
  std::string tmp = path + ".XXXXXX";
  const int fd = mkstemp(&tmp[0]);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // A short write or a failed fsync leaves written false. errno is saved here because close and
  // unlink below may change it, and the caller gets errno from the step that failed.
  const bool written = done == text.size() && fsync(fd) == 0;
  const int saved = errno;
  if (close(fd) != 0 || !written || std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int why = written ? errno : saved;
    unlink(tmp.c_str());
    errno = why;
    return false;
  }
  return true;
}


// firmware and name come from a display form of the identity block and are informational only:
// ParseBackup reads back nid, nmk, identity, options and station, but not these two.
std::string BackupText(const std::string& station, const station::Settings& s) {
  const station::Identity shown = station::identityForDisplay(s.identity.data(), s.identity.size());
  Json j = Json::object();
  j["format"] = kBackupFormat;
  j["version"] = 1;
  j["station"] = Text(station);
  j["firmware"] = Text(station::versionOf(shown));
  j["name"] = Text(station::nameOf(shown));
  j["nid"] = Hex(s.nid.data(), s.nid.size());
  j["nmk"] = Hex(s.nmk.data(), s.nmk.size());
  j["identity"] = Hex(s.identity.data(), s.identity.size());
  j["options"] = s.options;
  return Dump(j);
}

namespace {
template <size_t N>
bool HexField(const Json& j, const char* key, std::array<uint8_t, N>* out, std::string* why) {
  std::string hex;
  std::vector<uint8_t> bytes;
  // A missing key, bad hex and a wrong byte count all give the same reason, with N, the array's
  // length, stating the exact size expected.
  if (!GetString(j, key, &hex) || !ParseHex(hex, &bytes) || bytes.size() != N) {
    *why = std::string("\"") + key + "\" must be " + std::to_string(N) + " bytes in hex";
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), out->begin());
  return true;
}
}  // namespace

bool ParseBackup(const std::string& text, station::Settings* s, std::string* station, std::string* why) {
  Json j;
  if (!ParseJson(text, &j, why)) return false;
  std::string format;
  uint64_t version = 0, options = 0;
  if (!GetString(j, "format", &format) || format != kBackupFormat) return *why = "not a ravctl backup", false;
  if (!GetUnsigned(j, "version", 1, &version) || version != 1) return *why = "unknown backup version", false;
  // Fields go into a local Settings first, so *s is overwritten only once every field has passed;
  // a failure leaves the caller's settings as they were.
  station::Settings got;
  if (!HexField(j, "nid", &got.nid, why) || !HexField(j, "nmk", &got.nmk, why) ||
      !HexField(j, "identity", &got.identity, why))
    return false;
  if (!GetUnsigned(j, "options", 0xFFFFFFFFull, &options)) return *why = "\"options\" must be a 32-bit number", false;
  got.options = static_cast<uint32_t>(options);
  *s = got;
  station->clear();
  // The station field is optional: the result is ignored, so a backup without it parses with an
  // empty station.
  GetString(j, "station", station);
  return true;
}

}  // namespace ravctl
