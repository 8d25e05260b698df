// SPDX-License-Identifier: BSD-3-Clause
// The backup file of `ravctl backup`, read back by `ravctl restore`: a JSON
// object {"format": "ravctl-backup", "version": 1, "station", "firmware",
// "name", "nid", "nmk", "identity" (hex), "options" (number)}. Files written
// by every earlier ravctl restore with this code.
#pragma once

#include <string>

#include "station/settings.h"

namespace ravctl {

extern const char kBackupFormat[];

// The file's text for the settings of station (its MAC text).
std::string BackupText(const std::string& station, const station::Settings& s);

// Writes text to path (mode 0600, it holds the network key), whole or not
// at all; false with errno set.
bool WriteBackupFile(const std::string& path, const std::string& text);

// The settings of a backup file's text, and the station it names (empty if
// none); false with a reason on anything that is not a whole backup.
bool ParseBackup(const std::string& text, station::Settings* s, std::string* station, std::string* why);

}  // namespace ravctl
