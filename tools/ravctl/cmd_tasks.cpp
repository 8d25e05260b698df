// SPDX-License-Identifier: BSD-3-Clause
// factory-reset, check-password and identify: the everyday tasks on one
// station that change either everything, nothing, or nothing for good.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>

#include "backup_file.h"
#include "commands.h"
#include "station/identity.h"
#include "station_text.h"
#include "station/text.h"
#include "targets.h"

namespace ravctl {
namespace {

constexpr uint64_t kDefaultIdentifySeconds = 10;
constexpr uint64_t kMaxIdentifySeconds = 600;

// Where a factory reset keeps what it is about to lose, unless told.
std::string DefaultBackupPath(const std::string& mac) {
  std::string compact;
  // The MAC loses its colons and gets a UTC timestamp in the form YYYYMMDDTHHMMSSZ. So
  // 00:11:22:33:44:55 gives "ravctl-backup-001122334455-" plus the stamp and ".json", in the
  // current folder.
  for (char c : mac)
    if (c != ':') compact += c;
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return "ravctl-backup-" + compact + "-" + stamp + ".json";
}

bool Confirmed(const std::string& question) {
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  std::string answer;
  // End of input counts as no. Only "y", "Y", "yes" and "YES" confirm, so "Yes" or "yes " refuses.
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
}

int CmdFactoryReset(const Options& o) {
  if (o.no_backup && !o.backup.empty()) return Usage(o, "give either --backup FILE or --no-backup");
  Target target;
  // A dry run names its target through DryRunTargets instead of ResolveTarget.
  if (o.dry_run) {
    std::vector<Target> named;
    if (const int rc = DryRunTargets(o, {o.args[0]}, &named)) return rc;
    target = named[0];
  } else if (const int rc = ResolveTarget(o, o.args[0], &target)) {
    return rc;
  }
  // An empty path means no backup throughout. --no-backup gives that; otherwise --backup FILE is
  // used, else the default timestamped name.
  const std::string backup = o.no_backup ? "" : !o.backup.empty() ? o.backup : DefaultBackupPath(target.mac);
  if (o.dry_run) {
    std::vector<DryRequest> plan;
    // The dry-run plan has two steps, or only the reset when no backup would be made.
    if (!backup.empty()) plan.push_back({target.mac, "read settings", "saved to " + backup});
    plan.push_back({target.mac, "factory reset", "its NMK, NID, option word and device name go back to the factory's"});
    return PrintDryRun(o, plan);
  }
  if (!o.yes) {
    // Without --yes a terminal on standard input is required. A refused or unanswered question
    // returns kStationError with nothing sent.
    if (isatty(STDIN_FILENO) != 1)
      return Usage(o, "factory-reset asks before it resets; give --yes when nobody can answer");
    const std::string question = "Reset " + target.mac + (target.name.empty() ? "" : " (" + station::terminalText(target.name) + ")") +
                                 " to its factory settings? Its network key, network identifier, LED setting and "
                                 "device name go back to the factory's" +
                                 (backup.empty() ? " and are not saved." : "; they are saved to " + backup + " first.");
    if (!Confirmed(question)) {
      Err("%s: nothing sent (not confirmed)", target.mac.c_str());
      return kStationError;
    }
  }
  return WithTarget(o, target, [&](const Station& st) {
    const client::Station handle(st);
    // The settings are read and the file written before the reset. Any failure in either returns
    // before factoryReset, so no reset happens without its backup.
    if (!backup.empty()) {
      station::Settings s;
      const client::Result read = handle.readSettings(&s);
      if (!read.ok()) {
        Err("%s: nothing reset: its settings could not be saved first (%s)", st.mac.c_str(), read.text.c_str());
        // The read's failure is noted, then mapped to the exit status.
        NoteFailure(read.failure);
        return ExitStatus(read.failure);
      }
      if (!WriteBackupFile(backup, BackupText(st.mac, s))) {
        Err("%s: nothing reset: cannot write %s: %s", st.mac.c_str(), backup.c_str(), std::strerror(errno));
        return kStationError;
      }
    }
    if (const int rc = Exit(handle.factoryReset())) return rc;
    if (o.json) {
      Json j = Json::object();
      j["station"] = st.mac;
      j["backup"] = backup.empty() ? Json(nullptr) : Json(Text(backup));
      j["result"] = "ok";
      PrintJson(j);
    } else {
      std::printf("%s: factory settings restored%s\n", st.mac.c_str(),
                  backup.empty() ? "" : ("; its previous settings are in " + backup).c_str());
    }
    return kOk;
  });
}

int CmdCheckPassword(const Options& o) {
  // o.given records whether each option appeared at all, so --device with an empty password still
  // counts as a check.
  const bool device = o.given.count("device") != 0, network = o.given.count("network") != 0;
  if (!device && !network) return Usage(o, "give --device PASSWORD or --network PASSWORD (or both)");
  // A network password must have 1 to 64 characters; a device password may be empty but has at
  // most 64.
  if (network && (o.network.empty() || o.network.size() > 64))
    return Usage(o, "a network password has 1 to 64 characters");
  if (device && o.device.size() > 64) return Usage(o, "a device password has at most 64 characters");
  return WithStation(o, o.args[0], [&](const Station& st) {
    const client::Station handle(st);
    bool network_ok = false, device_ok = false;
    // The network check first: the device check leaves the library bound
    // with the password it tried.
    if (network)
      if (const int rc = Exit(handle.checkNetworkPassword(o.network, &network_ok))) return rc;
    if (device)
      if (const int rc = Exit(handle.checkDevicePassword(o.device, &device_ok))) return rc;
    if (o.json) {
      Json j = Json::object();
      j["station"] = st.mac;
      // A password that was not given is null in JSON, so true or false always means it was
      // checked.
      j["device_password"] = device ? Json(device_ok) : Json(nullptr);
      j["network_password"] = network ? Json(network_ok) : Json(nullptr);
      PrintJson(j);
    } else {
      if (network)
        std::printf("%s: %s\n", st.mac.c_str(),
                    network_ok ? "the network password is right: its NMK is derived from it"
                               : "the network password is not the one it uses");
      if (device)
        std::printf("%s: %s\n", st.mac.c_str(),
                    device_ok ? "the device password is right: it answers requests encrypted with it"
                              : "the device password is not the one it uses: it does not answer requests encrypted with it");
    }
    // A script asks with the exit status: 1 when a password is not the one.
    return (!network || network_ok) && (!device || device_ok) ? kOk : kStationError;
  });
}

int CmdIdentify(const Options& o) {
  uint64_t seconds = kDefaultIdentifySeconds;
  // The bound of 600 rejects larger values, and the zero check then rejects 0; without --seconds,
  // 10 is used.
  if (!o.seconds.empty() && (!ParseUnsigned(o.seconds, kMaxIdentifySeconds, &seconds) || seconds == 0))
    return Usage(o, "--seconds takes 1 to 600");
  return WithStation(o, o.args[0], [&](const Station& st) {
    const client::Station handle(st);
    if (!o.json) {
      std::printf("%s: blinking its LED for %u s\n", st.mac.c_str(), static_cast<unsigned>(seconds));
      // The line is flushed so it appears before identify runs for the given seconds.
      std::fflush(stdout);
    }
    if (const int rc = Exit(handle.identify(static_cast<unsigned>(seconds)))) return rc;
    uint32_t word = 0;
    // The option word is read back as 4 bytes after identify, so the output shows the word as it
    // stands afterwards.
    if (const int rc = Exit(handle.readWord(station::kParamOptions, &word, 4))) return rc;
    if (o.json) {
      Json j = Json::object();
      j["station"] = st.mac;
      j["seconds"] = static_cast<unsigned>(seconds);
      j["options"] = word;
      // "led" is true only when ledStateFromWord gives 1 for the word read back.
      j["led"] = station::ledStateFromWord(word) == 1;
      j["result"] = "ok";
      PrintJson(j);
    } else {
      std::printf("%s: done; option word 0x%08X as before\n", st.mac.c_str(), word);
    }
    return kOk;
  });
}

}  // namespace

const Command kFactoryResetCommand = {
    "factory-reset", "Puts a station's settings back to the factory's.",
    "factory-reset STATION [--yes] [--backup FILE | --no-backup] [--dry-run] [--json]",
    "Puts the station's settings back to the ones it left the factory with: its\n"
    "network key (NMK), network identifier, LED setting and device name. Its\n"
    "settings are saved first, in the format 'ravctl restore' reads, to\n"
    "ravctl-backup-MAC-TIME.json in the current folder (or --backup FILE); nothing\n"
    "is reset unless they could be saved. On a terminal it asks first.",
    "  --yes          reset without asking (needed when nobody can answer)\n"
    "  --backup FILE  save the settings to FILE first\n"
    "  --no-backup    do not save them\n"
    "  --dry-run      say what would be sent and send nothing\n",
    {"yes", "backup", "no-backup", "dry-run"}, 1, 1, CmdFactoryReset};

const Command kCheckPasswordCommand = {
    "check-password", "Says whether a device or network password is the one a station uses.",
    "check-password STATION --device PASSWORD | --network PASSWORD [--json]",
    "Checks passwords against the station without changing anything: --device,\n"
    "whether it answers requests encrypted with that device password; --network,\n"
    "whether its network key (NMK) is the one derived from that network password.\n"
    "Exit status 0 when each password given is the one, 1 when one is not.",
    "  --device PASSWORD   a device password (at most 64 characters)\n"
    "  --network PASSWORD  a network password (1 to 64 characters)\n",
    {"device", "network"}, 1, 1, CmdCheckPassword};

const Command kIdentifyCommand = {
    "identify", "Blinks a station's LED so that it can be found.", "identify STATION [--seconds N] [--json]",
    "Blinks the station's LED by toggling it in the option word (parameter 122)\n"
    "every half second, then writes the word back exactly as it was and reads it\n"
    "back; the word is written back after a failure too.",
    "  --seconds N   how long to blink, 1 to 600 (default 10)\n", {"seconds"}, 1, 1, CmdIdentify};

}  // namespace ravctl
