// SPDX-License-Identifier: BSD-3-Clause
// Reads ravctl's command line and hands it to one of the commands
// (commands.h).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "client/api.h"
#include "client/capture.h"
#include "client/session.h"
#include "cli.h"
#include "commands.h"

namespace ravctl {
namespace {

// Table order is the order PrintMainHelp lists commands in and the order FindCommand and
// Suggestion search them; of two equally close misspellings, the earlier command is suggested.
const Command* const kCommands[] = {
    &kAdaptersCommand, &kDiscoverCommand, &kInfoCommand,   &kGetParamCommand, &kSetParamCommand, &kBackupCommand,
    &kRestoreCommand,  &kUpgradeCommand,  &kRestartCommand, &kKeysCommand,     &kQosCommand,
    &kNetworkCommand,  &kRatesCommand,    &kStatsCommand,   &kTonemapCommand,  &kMonitorCommand,
    &kSetNetworkPasswordCommand, &kLedCommand, &kRenameCommand, &kFactoryResetCommand, &kCheckPasswordCommand,
    &kIdentifyCommand,
};

// Every option of every command: options may stand anywhere on the line,
// each command says which of them apply to it.
struct OptionSpec {
  // The long name without its dashes; it is also the key recorded in Options::given and looked up
  // in kCommonOptions and in a command's extra_options.
  const char* name;
  // Each table entry sets exactly one of value, flag and list, and ParseCommandLine registers it
  // as a valued option, a flag or a repeatable option accordingly.
  std::string Options::*value;
  bool Options::*flag;
  std::vector<std::string> Options::*list;  // repeatable: each value appended
};

// Every option is registered with CLI11 whatever the command, so it parses the same wherever it
// stands; Run afterwards refuses those the chosen command does not take.
const OptionSpec kOptionSpecs[] = {
    {"adapter", &Options::adapter, nullptr, nullptr},
    {"mmv", &Options::mmv, nullptr, nullptr},
    {"password", &Options::password, nullptr, nullptr},
    {"verbose", nullptr, &Options::verbose, nullptr},
    {"json", nullptr, &Options::json, nullptr},
    {"help", nullptr, &Options::help, nullptr},
    {"pcap", &Options::pcap, nullptr, nullptr},
    {"time", &Options::time, nullptr, nullptr},
    {"size", &Options::size, nullptr, nullptr},
    {"hex", &Options::hex, nullptr, nullptr},
    {"firmware", &Options::firmware, nullptr, nullptr},
    {"bin", &Options::bin, nullptr, nullptr},
    {"param", &Options::param, nullptr, nullptr},
    {"package", &Options::package, nullptr, nullptr},
    {"force", nullptr, &Options::force, nullptr},
    {"version", nullptr, &Options::version, nullptr},
    {"expect-version", &Options::expect_version, nullptr, nullptr},
    {"wait", &Options::wait, nullptr, nullptr},
    {"level", &Options::level, nullptr, nullptr},
    {"nmk", nullptr, &Options::nmk, nullptr},
    {"rule", nullptr, nullptr, &Options::rules},
    {"peer", &Options::peer, nullptr, nullptr},
    {"interval", &Options::interval, nullptr, nullptr},
    {"count", &Options::count, nullptr, nullptr},
    {"dot", nullptr, &Options::dot, nullptr},
    {"csv", nullptr, &Options::csv, nullptr},
    {"all", nullptr, &Options::all, nullptr},
    {"quiet", nullptr, &Options::quiet, nullptr},
    {"dry-run", nullptr, &Options::dry_run, nullptr},
    {"yes", nullptr, &Options::yes, nullptr},
    {"backup", &Options::backup, nullptr, nullptr},
    {"no-backup", nullptr, &Options::no_backup, nullptr},
    {"device", &Options::device, nullptr, nullptr},
    {"network", &Options::network, nullptr, nullptr},
    {"seconds", &Options::seconds, nullptr, nullptr},
};

// The short forms: -h, -q and -V.
const char* ShortOf(const char* name) {
  if (std::strcmp(name, "help") == 0) return "-h";
  if (std::strcmp(name, "quiet") == 0) return "-q";
  if (std::strcmp(name, "version") == 0) return "-V";
  return nullptr;
}

// Options every command accepts; any other option that was given must be in the command's
// extra_options, or Run refuses it as a usage error.
const std::set<std::string> kCommonOptions = {"adapter", "mmv", "password", "verbose", "json", "help", "pcap", "quiet"};

const char kCommonHelp[] =
    "Common options:\n"
    "  --adapter MAC|NAME|INDEX\n"
    "                      the PC adapter behind which the station is, as\n"
    "                      'ravctl adapters' lists them (default: the only adapter,\n"
    "                      or the one on which the station answers a discovery)\n"
    "  --mmv 1|2           management-message version (default 2; 1 encrypts vendor\n"
    "                      messages with the device password)\n"
    "  --password DPW      the station's device password (default: the upgrade\n"
    "                      wizard's)\n"
    "  --verbose           the library's trace lines on standard error\n"
    "  --json              machine-readable output on standard output\n"
    "  --pcap FILE         record every frame sent and received into FILE (pcap)\n"
    "  -q, --quiet         print nothing but errors (--json documents still)\n"
    "  -h, --help          this help\n"
    "Exit status: 0 success, 1 the station refused or failed, or the upgrade was\n"
    "refused before anything was sent, 2 usage error (nothing was sent), 3 no\n"
    "station answered, 4 no right to capture packets (join the ravlink group or run as root).\n"
    "With --json a failure is {\"result\": \"error\", \"error\": TEXT, \"exit\": N}\n"
    "on standard output as well as the text on standard error; every document\n"
    "begins with \"schema_version\" and \"command\" (json-schema.md describes them).\n";

void PrintCommandHelp(const Command& c, FILE* out) {
  std::fprintf(out, "usage: ravctl %s\n\n%s\n%s\n%s", c.synopsis, c.summary, c.details, kCommonHelp);
}

void PrintMainHelp(FILE* out) {
  std::fputs("usage: ravctl COMMAND [ARGS] [OPTIONS]\n\nCommands:\n", out);
  // The name column is at least 10 wide and grows to the longest name, 20 for
  // set-network-password, so every summary starts in the same column.
  int width = 10;
  for (const Command* c : kCommands) width = std::max(width, static_cast<int>(std::strlen(c->name)));
  for (const Command* c : kCommands) std::fprintf(out, "  %-*s %s\n", width, c->name, c->line);
  std::fputs("\nSTATION is a MAC address (00:1F:84:0A:BC:DE, 00-1f-84-0a-bc-de or 001f840abcde)\n"
             "or a device name that exactly one station answering a discovery has; where a\n"
             "command takes several (STATION...), also 'local' (the stations attached to the\n"
             "PC) or 'all' (every station that answers a discovery).\n"
             "'ravctl COMMAND --help' describes a command; 'ravctl -V' prints the versions.\n\n",
             out);
  std::fputs(kCommonHelp, out);
}

void PrintVersion() {
  tS_ravlink_version v;
  // Zeroed first so that any field the library's version call leaves untouched prints as 0.
  std::memset(&v, 0, sizeof v);
  client::api().version(&v);
  // pcap_version may return null, and then a fixed text is printed instead.
  const char* pcap = client::api().pcap_version();
  std::printf("ravctl %s\nlibravlink %u.%u.%u\n%s\n", RAVCTL_VERSION, v.major, v.minor,
              static_cast<unsigned>(v.build), pcap != nullptr ? pcap : "libpcap (version unknown)");
}

// Edit distance, for the nearest name to a mistyped one.
size_t Distance(const std::string& a, const std::string& b) {
  // Levenshtein distance kept in one row: before step i, row[j] is the distance between the first
  // i-1 characters of a and the first j of b, and diag carries the old row[j-1]. For "stat" and
  // "stats" the result is 1, one insertion.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// "; did you mean 'x'?" for the nearest of names within a third of the
// word's length (at least one edit), or a name the word begins; else "".
std::string Suggestion(const std::string& word, const std::vector<std::string>& names, const char* prefix) {
  std::string best;
  // Because the test below is strict, a name is accepted only at a distance of at most max(1,
  // size/3): up to 1 for words of up to five letters, up to 2 for "rstart" (six letters), which
  // finds "restart" at 1.
  size_t best_distance = std::max<size_t>(1, word.size() / 3) + 1;
  for (const std::string& n : names) {
    const size_t d = Distance(word, n);
    if (d < best_distance) {
      best = n;
      best_distance = d;
    }
  }
  // With no close name, a word of three or more letters that begins a name picks the first such
  // name in table order: "tone" is 3 edits from "tonemap", too far, but begins it.
  if (best.empty() && word.size() >= 3)
    for (const std::string& n : names)
      if (n.compare(0, word.size(), word) == 0) {
        best = n;
        break;
      }
  // prefix is "--" for options and empty for commands, so the hint reads as the user would type
  // it.
  return best.empty() ? "" : "; did you mean '" + std::string(prefix) + best + "'?";
}

std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const Command* c : kCommands) names.push_back(c->name);
  return names;
}

std::vector<std::string> OptionNames() {
  std::vector<std::string> names;
  for (const OptionSpec& s : kOptionSpecs) names.push_back(s.name);
  return names;
}

const Command* FindCommand(const std::string& name) {
  for (const Command* c : kCommands)
    if (name == c->name) return c;
  return nullptr;
}

const OptionSpec* FindOption(const std::string& name) {
  for (const OptionSpec& s : kOptionSpecs)
    if (name == s.name) return &s;
  return nullptr;
}

// "--name=value" or "--name" -> "name".
std::string OptionName(const std::string& word) {
  // "--time=500" gives "time"; a word without a leading "--" is only cut at its first '='.
  const std::string name = word.compare(0, 2, "--") == 0 ? word.substr(2) : word;
  return name.substr(0, name.find('='));
}

}  // namespace

// Two passes: a raw scan of argv for flags written as --name=value (for example --json=false), up
// to a "--" that ends the options, and then CLI11 on a copy of argv with single-dash words masked.
int ParseCommandLine(int argc, char** argv, Options* o) {
  // A flag given a value would be taken as true or false; it takes none.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string a = argv[i];
    if (a.compare(0, 2, "--") != 0 || a.find('=') == std::string::npos) continue;
    const OptionSpec* spec = FindOption(OptionName(a));
    if (spec != nullptr && spec->flag != nullptr) return Usage(*o, "--%s takes no value", spec->name);
  }
  CLI::App app("ravctl");
  // Called without arguments, it removes CLI11's own help flag, which leaves -h and --help to the
  // table below as an ordinary flag.
  app.set_help_flag();  // ravctl's own help texts
  app.allow_extras();   // unknown options are named below, as ravctl always named them
  std::vector<std::string> words;
  // Every positional word lands here in order: the command first, then its arguments.
  app.add_option("words", words);
  for (const OptionSpec& s : kOptionSpecs) {
    const char* short_form = ShortOf(s.name);
    // For help this gives "-h,--help"; for an option without a short form, just "--name".
    const std::string name = (short_form != nullptr ? std::string(short_form) + ",--" : "--") + std::string(s.name);
    // TakeLast: an option given twice keeps its last value. The list entry takes exactly one value
    // per occurrence, and TakeAll appends each, so --rule A --rule B yields both.
    if (s.value != nullptr)
      app.add_option(name, o->*(s.value))->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    else if (s.flag != nullptr)
      app.add_flag(name, o->*(s.flag))->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    else
      app.add_option(name, o->*(s.list))
          ->expected(1)
          ->allow_extra_args(false)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }
  // A word that begins with a single '-' is an argument or an option's value
  // here (a password or text may begin with one); CLI11 would take it for
  // short options, so it sees such words masked.
  std::vector<std::string> line(argv, argv + argc);
  // masked maps each mask back to the word it hides; the mask includes the word's position in
  // argv, so two equal words get distinct keys.
  std::map<std::string, std::string> masked;
  for (size_t i = 1; i < line.size() && line[i] != "--"; ++i) {
    const std::string& a = line[i];
    // Left visible: words shorter than two characters such as "-", long options, and the three
    // short options CLI11 is meant to see.
    if (a.size() < 2 || a[0] != '-' || a[1] == '-' || a == "-h" || a == "-q" || a == "-V") continue;
    const std::string mask = "\x01" + std::to_string(i);
    masked[mask] = a;
    line[i] = mask;
  }
  std::vector<char*> cargv;
  // cargv points into the strings of line, which must stay alive and unresized until parse
  // returns.
  for (std::string& a : line) cargv.push_back(&a[0]);
  try {
    app.parse(static_cast<int>(cargv.size()), cargv.data());
  } catch (const CLI::ParseError& e) {
    // The only failure left: an option at the end of the line without its
    // value ("--time: 1 required TEXT missing").
    const std::string what = e.what();
    // The text before the first ':' of CLI11's message is the option's name, e.g. "--time", so the
    // usage error reads "--time needs a value".
    return Usage(*o, "%s needs a value", what.substr(0, what.find(':')).c_str());
  }
  auto unmask = [&](std::string* word) {
    const auto it = masked.find(*word);
    if (it != masked.end()) *word = it->second;
  };
  // A mask may have been taken as a positional word, as a --rule value or as the value of any
  // valued option, so each of those places is unmasked; flags hold no text and need none.
  for (std::string& w : words) unmask(&w);
  for (std::string& r : o->rules) unmask(&r);
  for (const OptionSpec& s : kOptionSpecs)
    if (s.value != nullptr) unmask(&(o->*(s.value)));
  // Anything CLI11 did not match is refused, with a hint for a mistyped long option.
  for (const std::string& extra : app.remaining()) {
    if (extra == "--") continue;  // CLI11 keeps the end of the options among the extras
    if (extra.compare(0, 2, "--") == 0)
      return Usage(*o, "unknown option --%s%s", OptionName(extra).c_str(),
                   Suggestion(OptionName(extra), OptionNames(), "--").c_str());
    if (extra.size() > 1 && extra[0] == '-') return Usage(*o, "unknown option %s", extra.c_str());
  }
  // With no positional word the command stays empty, and Run then shows the main help.
  if (!words.empty()) {
    o->command = words[0];
    o->args.assign(words.begin() + 1, words.end());
  }
  // given records which options actually appeared, so that Run can refuse those the command does
  // not take, even when the value equals the default.
  for (const OptionSpec& s : kOptionSpecs)
    if (app.count(std::string("--") + s.name) > 0) o->given.insert(s.name);
  return kOk;
}

namespace {
void TraceToStderr(const char* line) { std::fprintf(stderr, "%s\n", line); }
}  // namespace

int Run(int argc, char** argv, Options& o) {
  // A nonzero result from parsing is a usage status and ends the run before anything is sent.
  if (const int rc = ParseCommandLine(argc, argv, &o)) return rc;
  // -V without a command prints the versions; with a command, the version flag is checked against
  // that command like any other option.
  if (o.version && o.command.empty()) {
    PrintVersion();
    return kOk;
  }
  // "ravctl help CMD" becomes "ravctl CMD --help", and "ravctl help" alone becomes the main help
  // on standard output.
  if (o.command == "help") {
    o.command = o.args.empty() ? "" : o.args[0];
    o.args.clear();
    o.help = true;
  }
  if (o.command.empty()) {
    if (o.help) {
      PrintMainHelp(stdout);
      return kOk;
    }
    // With no command and no help request, the help goes to standard error and the exit status is
    // a usage error.
    PrintMainHelp(stderr);
    return kUsage;
  }
  const Command* c = FindCommand(o.command);
  if (c == nullptr) {
    const std::string name = o.command;
    // Cleared before Usage is called, so the unknown name is not passed on as the current command.
    o.command.clear();
    return Usage(o, "unknown command '%s'%s", name.c_str(), Suggestion(name, CommandNames(), "").c_str());
  }
  g_command = c->name;
  if (o.help) {
    PrintCommandHelp(*c, stdout);
    return kOk;
  }
  // Checked after help, so "CMD --help" works whatever other options stand beside it.
  for (const std::string& g : o.given)
    if (kCommonOptions.count(g) == 0 && c->extra_options.count(g) == 0)
      return Usage(o, "--%s does not apply to %s", g.c_str(), c->name);
  // For led, with bounds 2 and 1000, "led on" alone is refused as missing arguments.
  if (o.args.size() < c->min_args) return Usage(o, "missing arguments: %s", c->synopsis);
  if (o.args.size() > c->max_args) return Usage(o, "too many arguments: %s", c->synopsis);
  if (o.mmv != "1" && o.mmv != "2") return Usage(o, "--mmv takes 1 or 2");
  // Longer passwords do not fit the key derivation's input.
  if (o.password.size() > 64) return Usage(o, "--password takes at most 64 characters");
  // Built with 1 or 2 from --mmv and alive until Run returns, which spans the command's whole run.
  const client::MmvScope mmv(o.mmv == "1" ? 1 : 2);
  if (o.verbose) client::api().set_trace_sink(&TraceToStderr);
  // A capture file that cannot be opened is a usage error, reported before the command runs.
  if (!o.pcap.empty() && !client::api().set_capture_file(o.pcap.c_str())) {
    Err("cannot write the capture file %s: %s", o.pcap.c_str(), client::captureFileRefusal(errno).c_str());
    return kUsage;
  }
  // Quiet: the text on standard output goes nowhere; errors and --json
  // documents stay.
  g_quiet = o.quiet;
  int saved_stdout = -1;
  // stdout is flushed before the swap so earlier text still reaches the real output, then
  // descriptor 1 is pointed at /dev/null; if /dev/null cannot be opened, output simply stays. The
  // saved copy of the descriptor restores it afterwards.
  if (o.quiet && !o.json) {
    std::fflush(stdout);
    saved_stdout = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
  const int rc = c->run(o);
  // Flushed before restoring, so buffered quiet text is discarded into /dev/null instead of
  // appearing on the real standard output.
  std::fflush(stdout);
  if (saved_stdout >= 0) {
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
  }
  // The sink is reset so that a later Main in the same process, as in tests, does not keep
  // tracing.
  client::api().set_trace_sink(nullptr);
  return rc;
}

int Main(int argc, char** argv) {
  // The globals are reset because Main can be called more than once in one process.
  g_error.clear();
  g_command.clear();
  g_json_printed = false;
  g_quiet = false;
  Options o;
  const int rc = Run(argc, argv, o);
  // --json may stand after the option that failed to parse.
  bool json = o.json;
  // argv is scanned again because Run may return before o.json is set, e.g. from the --name=value
  // check; the scan stops at "--".
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) json = json || std::strcmp(argv[i], "--json") == 0;
  // The error object is skipped when a JSON document was already printed; an empty g_error is
  // reported as "failed".
  if (rc != kOk && json && !g_json_printed) {
    Json j = Json::object();
    j["result"] = "error";
    j["error"] = Text(g_error.empty() ? std::string("failed") : g_error);
    j["exit"] = static_cast<unsigned>(rc);
    PrintJson(j);
    std::fflush(stdout);
  }
  return rc;
}

}  // namespace ravctl
