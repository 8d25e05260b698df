// SPDX-License-Identifier: BSD-3-Clause
// backup and restore: a station's settings to a file and back.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "backup_file.h"
#include "commands.h"

namespace ravctl {
namespace {

// The file appears whole or not at all: a temporary file beside it (mode
// 0600, it holds the network key) is renamed over it once written.
bool WriteFile(const std::string& path, const std::string& text) {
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

void PrintDone(const Station& st, const std::string& file) {
  Json j = Json::object();
  j["station"] = st.mac;
  j["file"] = Text(file);
  j["result"] = "ok";
  PrintJson(j);
}

int CmdBackup(const Options& o) {
  const std::string file = o.args[1];
  return WithStation(o, o.args[0], [&](const Station& st) {
    station::Settings s;
    if (const int rc = ReadSettings(st, &s)) return rc;
    if (!WriteFile(file, BackupText(st.mac, s))) {
      Err("cannot write %s: %s", file.c_str(), std::strerror(errno));
      return kStationError;
    }
    if (o.json)
      PrintDone(st, file);
    else
      std::printf("%s: settings saved to %s\n", st.mac.c_str(), file.c_str());
    return kOk;
  });
}

bool LoadBackup(const std::string& path, station::Settings* s, std::string* station, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return *why = "cannot read it", false;
  std::ostringstream text;
  text << in.rdbuf();
  return ParseBackup(text.str(), s, station, why);
}

int CmdRestore(const Options& o) {
  const std::string file = o.args[1];
  station::Settings saved;
  std::string from, why;
  if (!LoadBackup(file, &saved, &from, &why)) return Usage(o, "%s: %s", file.c_str(), why.c_str());
  return WithStation(o, o.args[0], [&](const Station& st) {
    if (!from.empty() && Upper(from) != st.mac && o.verbose)
      Note("note: %s holds the settings of %s", file.c_str(), from.c_str());
    // The version text belongs to the firmware the station runs now: only
    // the name part of the identity block comes from the backup.
    station::Settings now;
    Param p;
    if (const int rc = ReadWhole(st, *station::shapeOf(station::kParamIdentity), &p)) return rc;
    station::storeParam(&now, station::kParamIdentity, p.size, p.values);
    station::Settings written = saved;
    written.identity = station::restoredIdentity(now.identity, saved);
    for (const uint16_t id : {station::kParamNmk, station::kParamNid, station::kParamIdentity, station::kParamOptions})
      if (const int rc = WriteSetting(st, id, written)) return rc;
    if (o.json)
      PrintDone(st, file);
    else
      std::printf("%s: settings restored from %s\n", st.mac.c_str(), file.c_str());
    return kOk;
  });
}

}  // namespace

const Command kBackupCommand = {
    "backup", "Saves a station's NID, NMK, identity block and option word to a file.", "backup STATION FILE [--json]",
    "Saves the station's NID, NMK, identity block and option word (parameters 73,\n"
    "74, 75, 122) to FILE as JSON.",
    "", {}, 2, 2, CmdBackup};

const Command kRestoreCommand = {
    "restore", "Writes the settings of a backup file to a station.", "restore STATION FILE [--json]",
    "Writes the NMK, NID, device name and option word of a backup FILE to the\n"
    "station. The firmware version text the station reports is kept.",
    "", {}, 2, 2, CmdRestore};

}  // namespace ravctl
