// SPDX-License-Identifier: BSD-3-Clause
// upgrade: one station to the firmware of a package (or of three raw
// files), its settings kept as the wizard keeps them.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "station/archive.h"
#include "station/packages.h"
#include "station_text.h"
#include "targets.h"
#include "station/text.h"

namespace ravctl {
namespace {

// Default for --wait, the longest time WaitForStation is given for the restarted station to
// answer; --wait itself is capped at 3600000.
constexpr uint32_t kDefaultUpgradeWaitMs = 60000;

// Progress of one transfer: a bar on a terminal, otherwise a line at every
// tenth of the way.
struct ProgressView {
  std::string label;
  bool tty = false;
  // Taken when the view is built, and each file gets a fresh view, so the rate covers one transfer
  // from its start to the latest report.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // -1 matches no real tenth (0 to 10), so on a non-terminal the first report always prints a
  // line, even at 0%.
  int last_tenth = -1;
  // The last report: the station accepted the start and sent blocks of total.
  bool started = false;
  unsigned sent = 0, total = 0;

  // Handed to the transfer as its progress callback, with the view as user. It records the last
  // report so TransferExit can say how far a failed transfer got, then shows it.
  static void Callback(unsigned int sent, unsigned int total, void* user) {
    ProgressView* view = static_cast<ProgressView*>(user);
    view->started = true;
    view->sent = sent;
    view->total = total;
    view->Show(sent, total);
  }

  void Show(unsigned sent, unsigned total) {
    if (g_quiet) return;
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Blocks are counted as 512 bytes: 200 blocks after 4 s give 200 * 512 / 1024 / 4 = 25.0
    // KiB/s. Before any time has passed, the rate shows 0.
    const double kib_s = secs > 0 ? sent * 512.0 / 1024.0 / secs : 0;
    // A total of 0 counts as done. The 64-bit product keeps 100 * sent from overflowing unsigned
    // for large block counts.
    const unsigned pct = total == 0 ? 100 : static_cast<unsigned>(100ull * sent / total);
    if (tty) {
      // At 45%, filled = 30 * 45 / 100 = 13, so 13 '#' and 17 '.'. The leading '\r' redraws the
      // same terminal line, and only a finished bar ends it with a newline.
      const unsigned width = 30, filled = width * pct / 100;
      std::fprintf(stderr, "\r%-8s [%s%s] %u/%u blocks %7.1f KiB/s", label.c_str(), std::string(filled, '#').c_str(),
                   std::string(width - filled, '.').c_str(), sent, total, kib_s);
      if (sent == total) std::fputc('\n', stderr);
      std::fflush(stderr);
      return;
    }
    // One line per new tenth, so reports from 0% to 9% print once. A report with sent == total
    // always prints, even if its tenth was already shown.
    const int tenth = static_cast<int>(pct / 10);
    if (tenth == last_tenth && sent != total) return;
    last_tenth = tenth;
    std::fprintf(stderr, "%s: %u/%u blocks (%u%%), %.1f KiB/s\n", label.c_str(), sent, total, pct, kib_s);
  }
};

// True only for an existing regular file that this process may read, so directories and device
// files are refused.
bool ReadableFile(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && access(path.c_str(), R_OK) == 0;
}

// Text after the last '/', or the whole path if there is none: "a/b/x.kvr" gives "x.kvr", and
// "dir/" gives an empty name.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One of the three files sent to a station, in list order. type is the flash section number given
// to the transfer: 0 for firmware, 3 for bin, 1 for param.
struct UpgradeFile {
  const char* label;  // progress label
  const char* what;   // in failure texts
  std::string path;
  unsigned type;  // flash section
  station::FileKind kind;
};

// Turns a failed transfer into an exit status. ErrorCode -1 gives kNoAnswer with the password hint
// added; any other code gives kStationError.
int TransferExit(const Station& st, const UpgradeFile& f, const ProgressView& view, const tS_UpgradeErrorInfo& info) {
  // ErrorText need not be terminated, so its length is bounded by the buffer's size.
  const std::string text(info.ErrorText, strnlen(info.ErrorText, sizeof info.ErrorText));
  // An unfinished bar's line has no newline yet, so without one here the failure text would be
  // printed onto the bar.
  if (view.tty && view.started && view.sent != view.total) std::fputc('\n', stderr);  // end the bar's line
  const std::string why =
      TransferFailureText(st.mac, f.what, f.path, view.started, view.sent, view.total, info.ErrorCode, text);
  if (info.ErrorCode == -1) {
    Err("%s%s", why.c_str(), PasswordHint(st).c_str());
    return kNoAnswer;
  }
  Err("%s", why.c_str());
  return kStationError;
}

int CmdUpgrade(const Options& o) {
  // Giving any one of the three raw options selects raw mode, and raw mode cannot be mixed with
  // --package.
  const bool raw = !o.firmware.empty() || !o.bin.empty() || !o.param.empty();
  if (raw && !o.package.empty()) return Usage(o, "give either --package or --firmware, --bin and --param");
  if (!raw && o.package.empty())
    return Usage(o, "--package FILE.kvr is required (or --firmware, --bin and --param with --force)");
  // Before any unpacking: without capture rights nothing can follow (a dry
  // run sends nothing, so it needs none).
  if (!CanCapture() && !o.dry_run) {
    Err("%s", NoRightsText().c_str());
    return kNoRights;
  }
  // Filled by whichever branch runs. unpacked lives for the whole command because every station's
  // transfer reads from its folder.
  std::vector<UpgradeFile> files;
  station::PrivateFolder unpacked;
  const station::Package* package = nullptr;
  if (raw) {
    files = {{"firmware", "firmware image", o.firmware, 0, station::FileKind::Firmware},
             {"bin", "bin image", o.bin, 3, station::FileKind::Bin},
             {"param", "parameter file", o.param, 1, station::FileKind::Parameter}};
    // Each raw file is checked before --force is looked at, so a missing or implausible file is
    // reported even when --force is absent.
    for (const UpgradeFile& f : files) {
      if (f.path.empty()) return Usage(o, "--firmware, --bin and --param are required");
      if (!ReadableFile(f.path)) return Usage(o, "cannot read %s", f.path.c_str());
      // Nothing empty or implausible reaches a station, forced or not.
      if (const std::string problem = station::fileProblem(f.kind, f.path); !problem.empty()) {
        Err("nothing sent: %s (%s)", problem.c_str(), f.path.c_str());
        return kStationError;
      }
    }
    // Raw files leave package null, so the later model, region and up-to-date checks are all
    // skipped for them.
    if (!o.force)
      return Usage(o, "raw files cannot be matched to the station's model and region: use --package, or add --force");
  }
  uint64_t wait_ms = kDefaultUpgradeWaitMs;
  // The value is capped at one hour in milliseconds, which keeps the later narrowing to uint32_t
  // in range.
  if (!o.wait.empty() && !ParseUnsigned(o.wait, 3600000, &wait_ms)) return Usage(o, "--wait takes milliseconds");
  if (!o.package.empty()) {
    const std::string name = BaseName(o.package);
    if (!ReadableFile(o.package)) return Usage(o, "archive %s missing", o.package.c_str());
    package = station::packageForArchive(name);
    if (package == nullptr)
      return Usage(o, "%s is not an archive of the package table, so its model and region are unknown",
                   name.c_str());
    std::string why;
    if (!unpacked.create("ravctl", &why)) {
      Err("%s", why.c_str());
      return kStationError;
    }
    const std::vector<station::Wanted> entries = station::packageEntries(*package);
    for (const station::Wanted& w : entries) unpacked.track(w.name);
    if (!station::extractPackage(o.package, entries, unpacked.path(), &why)) {
      Err("nothing sent: archive %s refused: %s", name.c_str(), why.c_str());
      return kStationError;
    }
    const std::string dir = unpacked.path() + "/";
    // Firmware and bin have fixed names inside every package, while the parameter file sent is the
    // one the package names.
    files = {{"firmware", "firmware image", dir + station::kFirmwareFile, 0, station::FileKind::Firmware},
             {"bin", "bin image", dir + station::kBinFile, 3, station::FileKind::Bin},
             {"param", "parameter file", dir + package->sentParam, 1, station::FileKind::Parameter}};
  }
  // The bar is drawn only when standard error is a terminal and --quiet is off. Show also stays
  // silent under the global quiet flag.
  const bool tty = isatty(STDERR_FILENO) == 1 && !o.quiet;
  std::vector<Target> targets;
  // The station is never contacted here. The plan lists, for each target, the steps of a real run
  // in the order it takes them.
  if (o.dry_run) {
    if (const int rc = DryRunTargets(o, o.args, &targets)) return rc;
    std::vector<DryRequest> plan;
    for (const Target& t : targets) {
      plan.push_back({t.mac, "read settings", "NMK, NID, option word and identity, all whole, or nothing is sent"});
      if (package != nullptr)
        plan.push_back({t.mac, "check model and region",
                        "only a " + package->model + " " + package->region + " station is upgraded" +
                            (o.force ? "" : ", and not one that already runs its version")});
      for (const UpgradeFile& f : files) {
        struct stat sb;
        // A file that cannot be stat'ed shows 0 bytes. Blocks round up: 1000 bytes need (1000 +
        // 511) / 512 = 2 blocks.
        const uint64_t size = stat(f.path.c_str(), &sb) == 0 ? static_cast<uint64_t>(sb.st_size) : 0;
        plan.push_back({t.mac, std::string("send ") + f.what,
                        (package != nullptr ? BaseName(f.path) : f.path) + ", " + std::to_string(size) + " bytes in " +
                            std::to_string((size + 511) / 512) + " blocks, flash section type " + std::to_string(f.type)});
      }
      plan.push_back({t.mac, "write settings back", "NMK, NID, LED bits and device name, then read back"});
      plan.push_back({t.mac, "restart", "then wait until it answers with its new version"});
    }
    return PrintDryRun(o, plan);
  }
  // From here on, each target gets its own session through WithTarget, and the lambda's return
  // value is that station's exit status.
  if (const int rc = ResolveTargets(o, o.args, true, &targets)) return rc;
  return ForEachTarget(o, targets, [&](const Target& t) { return WithTarget(o, t, [&](const Station& st) {
    // What a parameter-file transfer resets, saved first, completely: a
    // short answer would be written back as a damaged key.
    station::Settings saved;
    // Read before anything is sent. The failure is noted so WithTarget can tell a silent station
    // from a missing one; Exit is not used, so the station is not counted as having answered.
    const client::Result read = client::Station(st).readSettings(&saved);
    if (!read.ok()) {
      Err("%s: nothing sent: its settings could not be saved completely (%s)", st.mac.c_str(), read.text.c_str());
      NoteFailure(read.failure);
      return ExitStatus(read.failure);
    }
    // Model and region come from the version text in the saved identity. A package must match
    // both; an empty model is shown as "of unknown model".
    const std::string before =
        station::versionOf(station::identityForDisplay(saved.identity.data(), saved.identity.size()));
    const std::string model = station::modelFromVersion(before), region = station::regionFromVersion(before);
    if (package != nullptr && (package->model != model || package->region != region)) {
      Err("%s: nothing sent: %s is a package for %s %s, the station is %s %s (%s)", st.mac.c_str(),
          BaseName(o.package).c_str(), package->model.c_str(), package->region.c_str(),
          model.empty() ? "of unknown model" : model.c_str(), region.c_str(), before.c_str());
      return kStationError;
    }
    // Every flash risks the station; one that brings nothing new is not made.
    if (package != nullptr && !o.force && station::runsTargetVersion(before)) {
      if (o.json) {
        Json j = Json::object();
        j["station"] = st.mac;
        j["firmware"] = Text(before);
        j["package"] = Text(BaseName(o.package));
        j["result"] = "up to date";
        PrintJson(j);
      } else {
        std::printf("%s: up to date (%s); nothing sent (--force flashes it again)\n", st.mac.c_str(),
                    station::terminalText(before).c_str());
      }
      return kOk;
    }
    if (!o.json)
      std::printf("%s: %s (model %s, region %s)\n", st.mac.c_str(), station::terminalText(before).c_str(),
                  station::terminalText(model).c_str(), region.c_str());
    // Standard output is flushed first so that its lines and the progress lines on standard error
    // do not interleave on a terminal.
    std::fflush(stdout);  // before the progress on standard error

    // The first failed transfer ends this station's upgrade: the files after it are not sent and
    // no settings are written back.
    for (const UpgradeFile& f : files) {
      ProgressView view;
      view.label = f.label;
      view.tty = tty;
      tS_UpgradeErrorInfo info;
      // Zeroed so that ErrorCode is 0 and ErrorText is empty unless the transfer fills them in.
      std::memset(&info, 0, sizeof info);
      if (!client::Station(st).transfer(f.path, f.type, &info, &ProgressView::Callback, &view))
        return TransferExit(st, f, view, info);
    }

    // The saved settings back over the parameter file's factory ones: the
    // keys whole, the LED bits into the new word, the name into the new
    // identity block.
    const client::Station link(st);
    // written starts as a copy of saved, and NMK and NID are written from it whole. Each later
    // step runs only if every earlier one succeeded, so w holds the first failure.
    station::Settings written = saved;
    Param options, identity;
    client::Result w = link.writeSetting(station::kParamNmk, written);
    if (w.ok()) w = link.writeSetting(station::kParamNid, written);
    // The option word is read fresh so that restoredOptions can merge the saved LED bits into the
    // word the new parameter file brought.
    if (w.ok()) w = link.readWhole(*station::shapeOf(station::kParamOptions), &options);
    if (w.ok()) {
      written.options = station::restoredOptions(options.values[0], saved);
      w = link.writeSetting(station::kParamOptions, written);
    }
    if (w.ok()) w = link.readWhole(*station::shapeOf(station::kParamIdentity), &identity);
    if (w.ok()) {
      station::Settings now;
      // The new identity block is parsed into a Settings so the saved name can be set into it. It
      // is written only when the name differs from the saved one.
      station::storeParam(&now, station::kParamIdentity, identity.size, identity.values);
      written.identity = station::restoredIdentity(now.identity, saved);
      if (!station::sameName(now.identity, saved.identity)) w = link.writeSetting(station::kParamIdentity, written);
    }
    if (!w.ok()) {
      Err("%s: settings could not be written back (%s)", st.mac.c_str(), w.text.c_str());
      return kStationError;
    }
    // Checked before the restart, while the saved values are still at hand.
    station::Settings now;
    const client::Result back = link.readSettings(&now);
    // A failed read gives its own text as the difference, so a failed read and a mismatch both
    // stop the upgrade before the restart.
    const std::string differs = !back.ok() ? back.text : station::readBackDifference(saved, now);
    if (!differs.empty()) {
      Err("%s: settings could not be read back (%s)", st.mac.c_str(), differs.c_str());
      return kStationError;
    }
    if (const int rc = Restart(st)) return rc;
    if (!o.json) {
      std::printf("%s: restarted, waiting for it to answer\n", st.mac.c_str());
      std::fflush(stdout);
    }

    std::string version;
    // The station gets up to wait_ms to answer after the restart. The version it reports is filled
    // in and compared next.
    if (const int rc = WaitForStation(st, static_cast<uint32_t>(wait_ms), &version)) return rc;
    if (version.empty()) {
      Err("%s reports no firmware version after the upgrade", st.mac.c_str());
      return kStationError;
    }
    // Compared only when the option was actually given, since an unset expect_version cannot be
    // told apart from an empty one.
    if (o.given.count("expect-version") != 0 && version != o.expect_version) {
      Err("%s reports version %s, expected %s", st.mac.c_str(), version.c_str(), o.expect_version.c_str());
      return kStationError;
    }
    if (o.json) {
      Json j = Json::object();
      j["station"] = st.mac;
      j["previous"] = Text(before);
      j["firmware"] = Text(version);
      j["model"] = Text(station::modelFromVersion(version));
      j["region"] = Text(station::regionFromVersion(version));
      if (package != nullptr) j["package"] = Text(BaseName(o.package));
      j["result"] = "ok";
      PrintJson(j);
    } else {
      std::printf("%s: upgraded to %s\n", st.mac.c_str(), station::terminalText(version).c_str());
    }
    return kOk;
  }); });
}

}  // namespace

// Registers the command's name, summary, usage line, help text and accepted option names, with
// CmdUpgrade as its handler.
const Command kUpgradeCommand = {
    "upgrade", "Upgrades stations' firmware from a package, keeping their settings.",
    "upgrade STATION... --package FILE.kvr [--force] | --firmware F --bin B --param P --force\n"
    "              [--expect-version TEXT] [--wait MS] [--json]",
    "Upgrades each station in turn as the upgrade wizard does: saves its NMK, NID, LED state\n"
    "and device name (all four parameters completely, or nothing is sent), sends\n"
    "the three files, writes the settings back and checks them, restarts the\n"
    "station, waits until it answers and checks that it reports a version.",
    "  --package FILE.kvr     a firmware archive of the wizard's package set (7z,\n"
    "                         RAR, zip or tar): its files are read in-process into\n"
    "                         a private temporary folder, and it is refused unless\n"
    "                         its model and region are the station's; a station\n"
    "                         that already runs its version is left alone\n"
    "  --firmware F           firmware image (flash section binimage)\n"
    "  --bin B                bin image (section microcode)\n"
    "  --param P              parameter file (section paramconfig00)\n"
    "  --force                flash a station that is up to date; with raw files:\n"
    "                         send them, though they cannot be matched to a model\n"
    "  --expect-version TEXT  exit status 1 unless the station then reports TEXT\n"
    "  --wait MS              how long to wait for the restarted station (60000)\n"
    "  --dry-run              say what would be sent and send nothing\n"
    "Progress goes to standard error: a bar on a terminal, lines otherwise.\n",
    {"package", "force", "firmware", "bin", "param", "expect-version", "wait", "dry-run"}, 1, 1000, CmdUpgrade};

}  // namespace ravctl
