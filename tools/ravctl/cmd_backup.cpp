// SPDX-License-Identifier: BSD-3-Clause
// backup and restore: a station's settings to a file and back.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "backup_file.h"
#include "commands.h"
#include "station/text.h"
#include "station_text.h"
#include "targets.h"

namespace ravctl {
namespace {

// Prints one JSON object naming the station, the file and the result "ok"; both backup and restore
// use it on success.
void PrintDone(const Station& st, const std::string& file) {
  Json j = Json::object();
  j["station"] = st.mac;
  j["file"] = Text(file);
  j["result"] = "ok";
  PrintJson(j);
}

int CmdBackup(const Options& o) {
  // args[0] names the station and args[1] the file; the file name is copied first because the
  // lambda captures it by reference.
  const std::string file = o.args[1];
  return WithStation(o, o.args[0], [&](const Station& st) {
    station::Settings s;
    // A failed read returns its own code, and no file is written.
    if (const int rc = ReadSettings(st, &s)) return rc;
    if (!WriteBackupFile(file, BackupText(st.mac, s))) {
      // The reason shown comes from errno after the failed write.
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

// A backup is a few hundred bytes; anything far larger (or /dev/zero) is
// refused before it is read.
constexpr off_t kMaxBackupBytes = 64 * 1024;

// Fills s and station from the file, or returns false with why set; each early return sets why and
// yields false in one expression through the comma operator.
bool LoadBackup(const std::string& path, station::Settings* s, std::string* station, std::string* why) {
  struct stat sb;
  if (stat(path.c_str(), &sb) != 0) return *why = "cannot read it", false;
  // Directories, pipes and devices are refused here, so only a regular file with a known size is
  // read.
  if (!S_ISREG(sb.st_mode)) return *why = "not a regular file", false;
  // Example: a 70000-byte file exceeds 65536 and is refused, with its size quoted in the reason.
  if (sb.st_size > kMaxBackupBytes)
    return *why = "too large for a backup (" + std::to_string(sb.st_size) + " bytes)", false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return *why = "cannot read it", false;
  std::ostringstream text;
  // The whole file, bounded by the size check above, is read into memory and handed to ParseBackup
  // as one string.
  text << in.rdbuf();
  return ParseBackup(text.str(), s, station, why);
}

// The parameters a restore writes, in order.
constexpr uint16_t kRestored[] = {station::kParamNmk, station::kParamNid, station::kParamIdentity,
                                  station::kParamOptions};

int CmdRestore(const Options& o) {
  const std::string file = o.args[1];
  station::Settings saved;
  std::string from, why;
  // A file that cannot be loaded or parsed is a usage error, raised before any station is
  // contacted.
  if (!LoadBackup(file, &saved, &from, &why)) return Usage(o, "%s: %s", file.c_str(), why.c_str());
  // The name is checked as rename checks a new one: no control characters.
  const std::string name =
      station::decodeStationText(station::nameOf(station::identityForDisplay(saved.identity.data(), saved.identity.size())));
  // A difference after escaping means the name holds at least one control character; the message
  // shows the escaped form.
  if (station::escapeControls(name) != name)
    return Usage(o, "%s: its device name holds control characters: %s", file.c_str(),
                 station::escapeControls(name).c_str());
  // The dry run checks the file's station against the target just as the real run does, then lists
  // the six steps it would take.
  if (o.dry_run) {
    std::vector<Target> targets;
    if (const int rc = DryRunTargets(o, {o.args[0]}, &targets)) return rc;
    const std::string& mac = targets[0].mac;
    // An empty source station skips the check; otherwise the upper-cased MAC from the file must
    // equal the target unless --force is given.
    if (!from.empty() && Upper(from) != mac && !o.force) {
      Err("%s: nothing written: %s holds the settings of %s (--force restores them anyway)", mac.c_str(),
          file.c_str(), station::terminalText(from).c_str());
      return kStationError;
    }
    // 64 bytes hold the longest form: "0x", eight hex digits and " (LED off)".
    char word[64];
    std::snprintf(word, sizeof word, "0x%08X (LED %s)", saved.options,
                  station::ledStateFromWord(saved.options) == 1 ? "on" : "off");
    return PrintDryRun(o, {{mac, "read settings", "the values to put back if a write fails"},
                           {mac, "write NMK", Hex(saved.nmk.data(), saved.nmk.size())},
                           {mac, "write NID", Hex(saved.nid.data(), saved.nid.size())},
                           {mac, "write device name", "'" + name + "', the firmware version text kept"},
                           {mac, "write option word", word},
                           {mac, "read settings back", "all four must read back as written"}});
  }
  return WithStation(o, o.args[0], [&](const Station& st) {
    if (!from.empty() && Upper(from) != st.mac && !o.force) {
      Err("%s: nothing written: %s holds the settings of %s (--force restores them anyway)", st.mac.c_str(),
          file.c_str(), station::terminalText(from).c_str());
      return kStationError;
    }
    // What the station holds now, whole, so that a failed write can be
    // undone: a restore changes all four or none.
    station::Settings before;
    // Without a full snapshot of the current settings nothing could be undone, so nothing is
    // written.
    if (ReadSettings(st, &before) != kOk) {
      const std::string cause = g_error;
      Err("%s: nothing written: its settings could not be read first (%s)", st.mac.c_str(), cause.c_str());
      return kStationError;
    }
    // The version text belongs to the firmware the station runs now: only
    // the name part of the identity block comes from the backup.
    station::Settings written = saved;
    // Takes only the name from the backup and keeps the station's current version text, so the
    // read-back below compares against this merged block.
    written.identity = station::restoredIdentity(before.identity, saved);
    size_t done = 0;
    std::string failure;
    // Writes in kRestored order and stops at the first failure; done is then the number of writes
    // that succeeded, and it also indexes the one that failed.
    for (; done < sizeof kRestored / sizeof kRestored[0]; ++done)
      if (WriteSetting(st, kRestored[done], written) != kOk) break;
    if (done < sizeof kRestored / sizeof kRestored[0]) {
      failure = g_error;
    } else {
      station::Settings now;
      // After all four writes the settings are read again and compared with what was written; a
      // read error or any difference becomes the failure.
      failure = ReadSettings(st, &now) != kOk ? g_error : station::readBackDifference(written, now);
      if (!failure.empty()) failure = "read back: " + failure;
    }
    if (failure.empty()) {
      if (o.json)
        PrintDone(st, file);
      else
        std::printf("%s: settings restored from %s\n", st.mac.c_str(), file.c_str());
      return kOk;
    }
    // Undo: the previous values over what was written, then see where the
    // station stands; a failed write that took effect anyway (its answer
    // lost) is written back too.
    bool undone = true;
    // WriteSetting is called before undone is tested, so every write that succeeded is reverted
    // even after one revert fails. Example: the identity write fails with done at 2, and NMK and
    // NID get their previous values.
    for (size_t i = 0; i < done; ++i) undone = WriteSetting(st, kRestored[i], before) == kOk && undone;
    station::Settings after;
    std::string where = ReadSettings(st, &after) != kOk ? "unknown (" + g_error + ")"
                                                        : station::readBackDifference(before, after);
    // This runs only after a failed write (done below four) when a difference remains: the failed
    // parameter may have changed anyway, so it is written back too and the station is read again.
    if (undone && !where.empty() && done < sizeof kRestored / sizeof kRestored[0]) {
      undone = WriteSetting(st, kRestored[done], before) == kOk;
      where = ReadSettings(st, &after) != kOk ? "unknown (" + g_error + ")" : station::readBackDifference(before, after);
    }
    // The undo counts as complete only if every revert was accepted and the final read-back equals
    // the snapshot.
    if (undone && where.empty())
      Err("%s: restore failed (%s); nothing changed: the previous settings were written back and read back",
          st.mac.c_str(), failure.c_str());
    else
      Err("%s: restore failed (%s); writing the previous settings back failed too: %s", st.mac.c_str(),
          failure.c_str(), where.empty() ? "a write was refused" : where.c_str());
    // Every failure path returns kStationError, whether or not the previous settings were put
    // back.
    return kStationError;
  });
}

}  // namespace

const Command kBackupCommand = {
    "backup", "Saves a station's NID, NMK, identity block and option word to a file.", "backup STATION FILE [--json]",
    "Saves the station's NID, NMK, identity block and option word (parameters 73,\n"
    "74, 75, 122) to FILE as JSON.",
    "", {}, 2, 2, CmdBackup};

const Command kRestoreCommand = {
    "restore", "Writes the settings of a backup file to a station.", "restore STATION FILE [--force] [--dry-run] [--json]",
    "Writes the NMK, NID, device name and option word of a backup FILE to the\n"
    "station, all or nothing: the station's settings are read first, and when a\n"
    "write fails or the read-back differs, the previous ones are written back.\n"
    "The firmware version text the station reports is kept.",
    "  --force                restore a backup taken from another station\n"
    "  --dry-run              say what would be sent and send nothing\n",
    {"force", "dry-run"}, 2, 2, CmdRestore};

}  // namespace ravctl
