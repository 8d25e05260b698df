// SPDX-License-Identifier: BSD-3-Clause
// ravctl end to end: the tool binary ($RAVCTL) runs in the PC namespace
// against the station simulator in the stations namespace. Its --json output
// is parsed; what the station holds is read from the simulator's state.
#include <fcntl.h>
#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "json_text.h"
#include "station/packages.h"
#include "support/hex.h"
#include "support/netns_peer.h"
#include "support/sim_process.h"
#include "tools/ravctl_fixture.h"
#include "tools/old_backup.h"

// Declared for UnpackFolderGoesAlsoWhenStopped, which copies the whole current environment into
// the spawned tool's environment behind its own TMPDIR entry.
extern char** environ;

namespace {

using ravctl::Json;

// kLocal is the attached station and kRemote the other one in Config; kAbsent appears in no
// configuration, so commands aimed at it get no answer to discovery and are expected to exit with
// status 3.
const char kLocal[] = "02:00:00:00:00:01";
const char kRemote[] = "02:00:00:00:00:02";
const char kAbsent[] = "02:00:00:00:00:99";
// The local station's own key and network id, written in the upper-case hex that StationParam
// returns, so they compare directly with parameters 74 and 73 as the station holds them.
const char kNmk[] = "00112233445566778899AABBCCDDEEFF";
const char kNid[] = "01020304050607";
// Parameter 122 holds this word least significant byte first, which is why a restored option word
// reads back from the simulator as 01004000.
const uint32_t kLed = 0x00400001;  // LED off (bit 22 set, bit 21 clear)

// The local station has settings of its own and other factory settings, so
// that a parameter-file transfer visibly resets them.
std::string Config() {
  // The [station] sections come in order, so the local station is index 0 in the simulator's state
  // and StationParam(0, ...) reads it. firmware is the version before an upgrade and
  // upgraded_firmware the one the upgrade tests expect afterwards. The factory_ values differ from
  // the station's own, so a parameter file that brings them in is visible until the tool writes
  // the station's settings back. refuse_set = 96 makes writes of parameter 96 fail, which the
  // "refused set" case relies on. The remote section sets no key, NID or option word.
  return std::string("restart_silence_ms = 300\n") +
         "[station]\nmac = " + kLocal +
         "\nkind = 1\ntext = local adapter\n"
         "firmware = V0.2.0.5RD200v2-NA-SIM\nupgraded_firmware = V0.2.0.9RD200v2-NA-SIM\n"
         "name = Living room\nnmk = " + kNmk + "\nnid = " + kNid + "\nled = " + std::to_string(kLed) +
         "\ncco = " + kRemote +
         "\ntei = 3\nsnid = 5\n"
         "factory_nmk = FFEEDDCCBBAA99887766554433221100\nfactory_nid = 0A0B0C0D0E0F00\nfactory_led = 0\n"
         "refuse_set = 96\n"
         // Bridging with BTEI 5 and two addresses behind it.
         "answer.0xA03C = 0105020200000000A10200000000A2\n"
         "[station]\nmac = " + kRemote + "\nkind = 2\ntext = remote\nfirmware = V0.2.0.8RD400v2-EU-SIM\n";
}

using simproc::Outcome;

// Adds helpers to RavctlSimTest that run the tool, parse its --json output and read back what the
// simulated stations hold. A test calls Start before commands that need a station; key derivation
// and adapter listing are also exercised with no simulator running.
class RavctlNetns : public RavctlSimTest {
 protected:

  // An empty folder inside the test's folder.
  std::string Folder(const std::string& name) {
    // mkdir fails when the name already exists, and the EXPECT records that, so each name is meant
    // to be used once per test; the path is returned either way.
    const std::string path = dir_ + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    return path;
  }

  // Lists the names in a folder other than "." and "..". A folder that cannot be opened gives an
  // empty list, so an emptiness check also passes when the folder itself is gone.
  static std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
      while (const dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }

  // The default argument builds Config() afresh on each call. The ASSERT inside this helper only
  // returns from Start on failure, so the calling test goes on and its own later checks fail.
  void Start(const std::string& config = Config()) {
    std::string err;
    ASSERT_TRUE(sim_.Start(config, {}, &err)) << err;
  }

  // Records the name in files_ and returns its path inside the test folder; no file is created
  // here.
  std::string Path(const std::string& name) {
    files_.push_back(name);
    return dir_ + "/" + name;
  }

  // A file of size pseudo-random bytes.
  std::string Image(const std::string& name, size_t size, unsigned seed) {
    // mt19937 with a fixed seed gives the same bytes on every run, so images made with seeds 1, 2
    // and 3 differ from each other yet are reproducible. Only the size matters for block counts:
    // 3000 bytes make 6 blocks in UpgradeKeepsTheSettings.
    std::vector<char> data(size);
    std::mt19937 rng(seed);
    for (char& c : data) c = static_cast<char>(rng());
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
    return path;
  }

  // Runs ravctl with args; standard input is empty, output captured. prefix
  // runs it through another program (setpriv); env adds variables.
  Outcome Ravctl(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {},
                 const std::vector<std::string>& env = {}) {
    // The command line is prefix, then the tool, then args; ravctl_, when set, replaces $RAVCTL
    // (only the capture-rights test sets it). Standard output and error pass through the files out
    // and err in the test folder, written anew on every call. KeepJson keeps the output of any
    // call whose args hold --json, so error documents are checked against the schema at the end
    // too.
    std::vector<std::string> argv = prefix;
    argv.push_back(ravctl_.empty() ? getenv("RAVCTL") : ravctl_);
    argv.insert(argv.end(), args.begin(), args.end());
    const Outcome r = simproc::RunCaptured(argv, dir_ + "/out", dir_ + "/err", env);
    KeepJson(args, r.out);
    // In sanitizer builds a report may end the tool with an expected status.
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    // Runs on every call, including calls expected to fail: "runtime error:" is how
    // UndefinedBehaviorSanitizer begins a report, which would otherwise go unnoticed behind an
    // accepted exit status.
    EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
    return r;
  }

  // Runs ravctl with --json, expects exit status 0 and returns the document.
  Json RavctlJson(std::vector<std::string> args) {
    // args is taken by value so that --json is appended without touching the caller's vector. A
    // non-zero status or unparsable output only records a failure; whatever was parsed is still
    // returned, so the caller's field checks then fail as well.
    args.push_back("--json");
    const Outcome r = Ravctl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    Json j;
    std::string why;
    EXPECT_TRUE(ravctl::ParseJson(r.out, &j, &why)) << why << "\n" << r.out;
    return j;
  }

  // Parameter id of the station at index in the simulator's state, as hex.
  std::string StationParam(size_t index, const std::string& id) {
    // Parses the whole simulator state on each call. On any lookup failure it returns a
    // descriptive text instead of hex, which cannot equal an expected value, so the failing
    // comparison shows why. index follows the order of [station] sections; the hex is upper-cased
    // so "0a" compares equal to "0A".
    Json state;
    std::string why;
    if (!ravctl::ParseJson(sim_.State(), &state, &why)) return "unparsable state: " + why;
    const Json* stations = ravctl::Member(state, "stations");
    if (stations == nullptr || stations->size() <= index) return "no station";
    const Json* params = ravctl::Member((*stations)[index], "params");
    const Json* p = params != nullptr ? ravctl::Member(*params, id.c_str()) : nullptr;
    std::string hex;
    if (p == nullptr || !ravctl::GetString(*p, "hex", &hex)) return "no parameter " + id;
    for (char& c : hex) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return hex;
  }

  // Str and Num record a failure naming the missing or mistyped key and return "" or 0, so a test
  // keeps going and reports every field that is wrong.
  static std::string Str(const Json& j, const std::string& key) {
    std::string s;
    EXPECT_TRUE(ravctl::GetString(j, key.c_str(), &s)) << key;
    return s;
  }
  static uint64_t Num(const Json& j, const std::string& key) {
    uint64_t n = 0;
    // A value above 2^52 fails this check as well as an absent key; the counters and fields read
    // here are far below that.
    EXPECT_TRUE(ravctl::GetUnsigned(j, key.c_str(), UINT64_C(1) << 52, &n)) << key;
    return n;
  }

  // Empty means $RAVCTL is run.
  std::string ravctl_;  // another copy of the tool than $RAVCTL
  std::vector<std::string> files_;
};

// Reproducible bytes that differ per label.
std::string Content(const std::string& label, size_t size) {
  // seed_seq takes the label's characters as seed, so the same label gives the same bytes on every
  // call; MakeArchive and SectionDigests build their files separately and still agree byte for
  // byte.
  std::seed_seq seed(label.begin(), label.end());
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// The files of one package, by name; the sizes give the firmware image 121
// blocks with a short last one and the bin file whole blocks.
std::map<std::string, std::string> PackageFiles(const station::Package& p) {
  // The tag puts model and region into every label, so two packages never share contents and
  // flashing another package's files shows up in the section digests. Worked example at 512 bytes
  // a block: 60*1024+77 = 61517 bytes are 120 full blocks (61440 bytes) plus 77, hence the 121
  // blocks checked after a package upgrade; 16*512 fills exactly 16 blocks.
  const std::string tag = p.model + "-" + p.region;
  std::map<std::string, std::string> files;
  files[station::kFirmwareFile] = Content(tag + "/fw", 60 * 1024 + 77);
  files[station::kBinFile] = Content(tag + "/bin", 16 * 512);
  files[station::kHwVersionFile] = "hardware " + tag + "\n";
  // If checkedParam and sentParam were the same name, the later assignment would win and the map
  // would hold one parameter entry.
  files[p.checkedParam] = Content(tag + "/param-checked", 3 * 1024 + 5);
  files[p.sentParam] = Content(tag + "/param", 3 * 1024 + 5);
  return files;
}

// Lower- or upper-case form is whatever testhex produces; it is compared with the digest the
// simulator reports per flash section.
std::string Sha256(const std::string& data) {
  return testhex::Sha256Hex(reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

// Writes the package's archive (7z format under its kvr name) into folder,
// as the wizard's tests and the demo make them; without the file skip.
std::string MakeArchive(const station::Package& p, const std::string& folder, const std::string& skip = "") {
  // Writes every package file except skip into folder/stage, archives them with the 7z command
  // through the shell, then empties and removes the stage folder. The stage folder must not exist
  // beforehand (the mkdir is checked), and 7z must be found on PATH for the expected status 0.
  // Names are single-quoted for the shell. The archive is named p.archive, the name ravctl matches
  // against the package table.
  const std::string stage = folder + "/stage";
  EXPECT_EQ(mkdir(stage.c_str(), 0755), 0);
  std::string names;
  for (const auto& f : PackageFiles(p)) {
    if (f.first == skip) continue;
    std::ofstream(stage + "/" + f.first, std::ios::binary) << f.second;
    names += " '" + f.first + "'";
  }
  const std::string archive = folder + "/" + p.archive;
  const std::string cmd = "cd '" + stage + "' && 7z a -t7z -bd '" + archive + "'" + names + " >/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // Unlinks every file name of the package, the skipped one included; that one fails harmlessly,
  // and the stage folder is then empty so rmdir can remove it.
  for (const auto& f : PackageFiles(p)) unlink((stage + "/" + f.first).c_str());
  rmdir(stage.c_str());
  return archive;
}

// No Start here: the simulator is not running, so these commands have to work without any station.
// Only dpw and dak go through --json; the rest compare plain output, one line with a newline.
TEST_F(RavctlNetns, KeysNeedNoStation) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"keys", "nmk", "HomePlugAV"}, "50D3E4933F855B7040784DF815AA8DB7\n"},
      // The HomePlug AV default NID of that network password at level 0.
      {{"keys", "nid", "HomePlugAV"}, "B0F2E695666B03\n"},
      {{"keys", "nid", "--nmk", "50D3E4933F855B7040784DF815AA8DB7"}, "B0F2E695666B03\n"},
      {{"keys", "nid", "HomePlugAV", "--level", "1"}, "B0F2E695666B13\n"},
  };
  for (const Case& k : cases) {
    const Outcome r = Ravctl(k.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, k.out) << k.args[1];
  }
  const Json dpw = RavctlJson({"keys", "dpw", "00:1f:84:0a:bc:de"});
  EXPECT_EQ(Str(dpw, "key"), "dpw");
  const std::string pw = Str(dpw, "value");
  // The device password is 19 characters with a '-' at index 4; the same MAC without colons and in
  // upper case must give the identical line.
  ASSERT_EQ(pw.size(), 19u);
  EXPECT_EQ(pw[4], '-');
  EXPECT_EQ(Ravctl({"keys", "dpw", "001F840ABCDE"}).out, pw + "\n") << "colons and case do not matter";
  const Json dak = RavctlJson({"keys", "dak", "HomePlugAV"});
  EXPECT_EQ(Str(dak, "value").size(), 32u);
  // The DAK is 32 hex digits and must differ from the NMK derived from the same password, proving
  // the two derivations use different salts.
  EXPECT_NE(Str(dak, "value"), "50D3E4933F855B7040784DF815AA8DB7") << "DAK and NMK salts differ";
  // Options stand anywhere, in both forms; a word beginning with one '-' is
  // an argument, with or without "--" before it.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--level", "1", "keys", "nid", "HomePlugAV"}, {"keys", "--level=1", "nid", "HomePlugAV"}}) {
    const Outcome r = Ravctl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "B0F2E695666B13\n");
  }
  // "-secret" is taken as the password itself rather than an option: 33 bytes are 32 hex digits
  // plus the newline, and putting "--" before it gives the same key.
  const Outcome dash = Ravctl({"keys", "nmk", "-secret"});
  EXPECT_EQ(dash.status, 0) << dash.err;
  EXPECT_EQ(dash.out.size(), 33u) << dash.out;
  EXPECT_EQ(Ravctl({"keys", "nmk", "--", "-secret"}).out, dash.out);
}

TEST_F(RavctlNetns, UsageErrorsExitWith2BeforeAnyTraffic) {
  // The simulator runs only so that its request counter can prove that none of these cases sent
  // anything. fw is a raw 600-byte file and kvr a real archive for the local station's model and
  // region, needed for the cases that mix --package with raw files or omit --force.
  Start();
  const std::string fw = Image("fw.bin", 600, 1);
  const std::string kvr = MakeArchive(*station::findPackage("RD200v2", "NA"), dir_);
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"info"},
      // Mistyped MAC addresses (a word of other letters would be a device name).
      {"info", "02:00:00:00:00"},
      {"info", "02:00-00:00:00:01"},
      {"info", "02.00.00.00.00.01"},
      {"info", "0200000000011"},
      {"info", kLocal, "--version"},
      // (info takes several stations: a further word would be a station name.)
      {"get-param", kLocal, "122", "extra"},
      {"info", kLocal, "--time", "5"},
      {"info", kLocal, "--mmv", "3"},
      {"info", kLocal, "--adapter", "nosuchadapter"},
      {"info", kLocal, "--bogus"},
      {"info", kLocal, "--password", std::string(65, 'p')},
      {"get-param", kLocal, "65536"},
      {"set-param", kLocal, "122", "1"},
      {"set-param", kLocal, "122", "--size", "3", "1"},
      {"set-param", kLocal, "96", "--size", "1", "256"},
      {"set-param", kLocal, "73", "--hex", "0G"},
      {"keys", "nmk", ""},
      {"keys", "nmk", std::string(65, 'x')},
      {"keys", "pmk", "x"},
      {"keys", "nid", "--nmk", "00"},
      {"upgrade", kLocal, "--firmware", "/nonexistent", "--bin", "/nonexistent", "--param", "/nonexistent"},
      {"upgrade", kLocal},
      // Raw files cannot be matched to the station: only with --force.
      {"upgrade", kLocal, "--firmware", fw, "--bin", fw, "--param", fw},
      {"upgrade", kLocal, "--package", kvr, "--firmware", fw, "--bin", fw, "--param", fw, "--force"},
      {"upgrade", kLocal, "--package", dir_ + "/missing.kvr"},
      {"upgrade", kLocal, "--package", fw},  // not an archive of the package table
      {"restore", kLocal, "/nonexistent"},
      {"qos", "list", kLocal},
  };
  // Every case must exit with status 2 and print something on standard error; line joins the
  // arguments only for the failure message.
  for (const auto& args : cases) {
    const Outcome r = Ravctl(args);
    std::string line;
    for (const std::string& a : args) line += a + " ";
    EXPECT_EQ(r.status, 2) << line << "\n" << r.err;
    EXPECT_NE(r.err, "") << line;
  }
  // The simulator counts every request it received during the whole test, so 0 covers all cases
  // above at once.
  uint64_t requests = 0;
  simproc::JsonNumber(sim_.State(), "requests", &requests);
  EXPECT_EQ(requests, 0u) << "nothing reached the station";
  // Each of the 11 commands answers --help with status 0, and its output starts with "usage:
  // ravctl " and the command name.
  for (const char* cmd : {"adapters", "discover", "info", "get-param", "set-param", "backup", "restore", "upgrade",
                          "restart", "keys", "qos"}) {
    const Outcome r = Ravctl({cmd, "--help"});
    EXPECT_EQ(r.status, 0) << cmd;
    EXPECT_EQ(r.out.rfind(std::string("usage: ravctl ") + cmd, 0), 0u) << r.out;
  }
  // The command list: one whole sentence per command.
  const Outcome help = Ravctl({"--help"});
  EXPECT_EQ(help.status, 0);
  size_t listed = 0;
  for (const char* cmd : {"adapters", "discover", "info", "get-param", "set-param", "backup", "restore", "upgrade",
                          "restart", "keys", "qos"}) {
    // In the general help each command stands at the start of a line after two spaces and before a
    // space; substr cuts that line up to its newline, and the line must end with a full stop.
    const size_t at = help.out.find(std::string("\n  ") + cmd + " ");
    ASSERT_NE(at, std::string::npos) << cmd << "\n" << help.out;
    const std::string line = help.out.substr(at + 1, help.out.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line.back(), '.') << line;
    ++listed;
  }
  // listed reaches 11 only if every command was found, since a missing one ends the test at the
  // ASSERT above.
  EXPECT_EQ(listed, 11u);
  const Outcome unknown = Ravctl({"discover", "--adapter", "nosuchadapter"});
  EXPECT_EQ(unknown.status, 2);
  // An unknown adapter name lists the real ones: the namespace's host interface followed by " ("
  // and, presumably, its details.
  EXPECT_NE(unknown.err.find("the adapters are: " + netns::host_if() + " ("), std::string::npos) << unknown.err;
  // The first line starts with "ravctl 1." and a later line names the library version.
  const Outcome version = Ravctl({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("ravctl 1.", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("\nlibravlink "), std::string::npos) << version.out;
}

TEST_F(RavctlNetns, AdaptersAndDiscovery) {
  // The PC namespace holds exactly one adapter; its MAC is 17 characters (six pairs and five
  // colons) and its interface index is positive.
  const Json adapters = RavctlJson({"adapters"});
  const Json* list = ravctl::Member(adapters, "adapters");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 1u) << "only rvh0 in the PC namespace";
  const Json& a = (*list)[0];
  EXPECT_EQ(Str(a, "name"), netns::host_if());
  const std::string adapter_mac = Str(a, "mac");
  EXPECT_EQ(adapter_mac.size(), 17u);
  EXPECT_EQ(Num(a, "index") > 0, true);

  // Nothing answers yet: a failure, whose JSON is the error object.
  Outcome none = Ravctl({"discover", "--time", "300", "--json"});
  EXPECT_EQ(none.status, 3) << none.err;
  Json empty;
  std::string why;
  ASSERT_TRUE(ravctl::ParseJson(none.out, &empty, &why)) << why;
  EXPECT_EQ(Str(empty, "result"), "error");
  EXPECT_EQ(Str(empty, "error"), "no station answered");
  EXPECT_EQ(Num(empty, "exit"), 3u);

  // After Start both configured stations answer. Discovery is limited by the adapter's MAC, and
  // each station's record names the adapter by MAC, name and the same index reported by the
  // adapters command.
  Start();
  const Json found = RavctlJson({"discover", "--time", "500", "--adapter", adapter_mac});
  const Json* stations = ravctl::Member(found, "stations");
  ASSERT_NE(stations, nullptr);
  ASSERT_EQ(stations->size(), 2u);
  for (const Json& s : *stations) {
    const Json* adapter = ravctl::Member(s, "adapter");
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(Str(*adapter, "mac"), adapter_mac);
    EXPECT_EQ(Str(*adapter, "name"), netns::host_if());
    EXPECT_EQ(Num(*adapter, "index"), Num(a, "index"));
    const std::string mac = Str(s, "station");
    const Json* local = ravctl::Member(s, "attached");
    ASSERT_NE(local, nullptr);
    if (mac == kLocal) {
      EXPECT_EQ(Num(s, "kind"), 1u);
      EXPECT_TRUE(local->get<bool>());
      EXPECT_EQ(Str(s, "text"), "local adapter");
    } else {
      EXPECT_EQ(mac, kRemote);
      EXPECT_EQ(Num(s, "kind"), 2u);
      EXPECT_FALSE(local->get<bool>());
      EXPECT_EQ(Str(s, "text"), "remote");
    }
  }
  // Here the adapter is picked by interface name; plain output lists each station followed by two
  // spaces and its kind.
  const Outcome plain = Ravctl({"discover", "--time", "300", "--adapter", netns::host_if()});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find(std::string(kRemote) + "  kind 2"), std::string::npos) << plain.out;
}

TEST_F(RavctlNetns, InfoAsTheWizardDerivesIt) {
  Start();
  // The same figures must come out with message version 2 and 1, since the tool has to derive them
  // from either kind of answer.
  for (const char* mmv : {"2", "1"}) {
    SCOPED_TRACE(std::string("MMV ") + mmv);
    const Json info = RavctlJson({"info", "02:00:00:00:00:01", "--mmv", mmv});
    EXPECT_EQ(Str(info, "station"), kLocal);
    EXPECT_EQ(Str(info, "firmware"), "V0.2.0.5RD200v2-NA-SIM");
    EXPECT_EQ(Str(info, "name"), "Living room");
    EXPECT_EQ(Str(info, "model"), "RD200v2");
    EXPECT_EQ(Str(info, "region"), "NA");
    // options is the configured kLed word; with bit 22 set the LED reads as off.
    EXPECT_EQ(Num(info, "options"), kLed);
    ASSERT_NE(ravctl::Member(info, "led"), nullptr);
    EXPECT_FALSE(ravctl::Member(info, "led")->get<bool>());
    const Json* nets = ravctl::Member(info, "networks");
    ASSERT_NE(nets, nullptr);
    ASSERT_EQ(nets->size(), 1u);
    const Json& n = (*nets)[0];
    EXPECT_EQ(Str(n, "nid"), kNid);
    EXPECT_EQ(Num(n, "snid"), 5u);
    EXPECT_EQ(Num(n, "tei"), 3u);
    EXPECT_EQ(Str(n, "role"), "local");
    EXPECT_EQ(Str(info, "role"), "local");
    EXPECT_EQ(Str(*ravctl::Member(info, "adapter"), "name"), netns::host_if());
    EXPECT_EQ(Str(n, "cco"), kRemote);
    // Bridging, BTEI 5 and two bridged addresses come from the answer configured for 0xA03C in
    // Config; the second address is checked as printed.
    ASSERT_NE(ravctl::Member(info, "bridging"), nullptr);
    EXPECT_TRUE(ravctl::Member(info, "bridging")->get<bool>());
    EXPECT_EQ(Num(info, "btei"), 5u);
    const Json* bridged = ravctl::Member(info, "bridged");
    ASSERT_NE(bridged, nullptr);
    ASSERT_EQ(bridged->size(), 2u);
    EXPECT_EQ((*bridged)[1].get<std::string>(), "02:00:00:00:00:A2");
  }
  // The remote station has no bridge information: the rest still reports.
  const Json remote = RavctlJson({"info", kRemote});
  EXPECT_EQ(Str(remote, "model"), "RD400v2");
  EXPECT_EQ(Str(remote, "region"), "CE");
  EXPECT_EQ(Str((*ravctl::Member(remote, "networks"))[0], "role"), "cco");
  EXPECT_FALSE(ravctl::Member(remote, "attached")->get<bool>());
  ASSERT_NE(ravctl::Member(remote, "bridging"), nullptr);
  EXPECT_TRUE(ravctl::Member(remote, "bridging")->is_null());

  // Plain output aligns labels in a column, as in "model     RD200v2".
  const Outcome plain = Ravctl({"info", kLocal});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("model     RD200v2\n"), std::string::npos) << plain.out;
}

TEST_F(RavctlNetns, ParametersAndTheExitStatusOfEachOutcome) {
  Start();
  // Writing 0x12345678 at width 4 makes the simulator hold the bytes 78 56 34 12, least
  // significant first, while get-param prints the value most significant first as 12345678.
  Outcome r = Ravctl({"set-param", kLocal, "122", "--size", "4", "0x12345678"});
  EXPECT_EQ(r.status, 0) << r.err;
  Json got = RavctlJson({"get-param", kLocal, "122"});
  EXPECT_EQ(Num(got, "size"), 4u);
  ASSERT_EQ((*ravctl::Member(got, "values")).size(), 1u);
  EXPECT_EQ((*ravctl::Member(got, "values"))[0].get<double>(), 0x12345678);
  EXPECT_EQ(StationParam(0, "122"), "78563412");
  EXPECT_EQ(Ravctl({"get-param", kLocal, "122"}).out, "12345678\n");

  // Colon-separated hex is accepted for a 7-byte parameter; get-param prints the bytes separated
  // by spaces.
  r = Ravctl({"set-param", kLocal, "73", "--hex", "0A:0B:0C:0D:0E:0F:10"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(StationParam(0, "73"), "0A0B0C0D0E0F10");
  EXPECT_EQ(Ravctl({"get-param", kLocal, "73"}).out, "0A 0B 0C 0D 0E 0F 10\n");

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* err;  // part of standard error
  };
  // Status 1 covers refusals and mismatches the station reports, status 3 a station that does not
  // answer; each case must also leave standard output empty. "width 1 to the option word" shows
  // the tool sending the write and appending the station's refusal to its own explanation, while
  // "wrong count" compares 2 given bytes with the parameter's 7.
  const Case cases[] = {
      {"refused set", {"set-param", kLocal, "96", "--size", "1", "7"}, 1,
       "writing parameter 96: 02:00:00:00:00:01 refused it (result code 1)"},
      {"wrong width", {"set-param", kLocal, "122", "--size", "2", "7"}, 1,
       "width 2 does not fit parameter 122, which holds one 32-bit value"},
      {"width 1 to the option word", {"set-param", kLocal, "122", "--size", "1", "5"}, 1,
       "writing parameter 122: width 1 does not fit parameter 122, which holds one 32-bit value "
       "(02:00:00:00:00:01 refused it, result code 1)"},
      {"wrong count", {"set-param", kLocal, "73", "--hex", "0102"}, 1,
       "2 8-bit values do not fit parameter 73, which holds 7 8-bit values"},
      {"unknown parameter", {"get-param", kLocal, "9999"}, 1,
       "reading parameter 9999: the station does not know parameter 9999 (error confirmation from 02:00:00:00:00:01)"},
      {"unknown parameter 999", {"get-param", kLocal, "999"}, 1, "the station does not know parameter 999"},
      {"unknown parameter, written", {"set-param", kLocal, "999", "--size", "1", "5"}, 1,
       "the station does not know parameter 999"},
      {"no such station", {"get-param", kAbsent, "75"}, 3,
       "no such station 02:00:00:00:00:99 (it does not answer a discovery)"},
      {"no such station, restart", {"restart", kAbsent}, 3,
       "no such station 02:00:00:00:00:99 (it does not answer a discovery)"},
      {"no such station, info", {"info", kAbsent}, 3,
       "no such station 02:00:00:00:00:99 (it does not answer a discovery)"},
      {"wrong device password at MMV 1",
       {"get-param", kLocal, "75", "--mmv", "1", "--password", "not the station's"}, 3,
       "status 0); 02:00:00:00:00:01 answers discovery, so the device password is probably wrong (--password)"},
  };
  for (const Case& k : cases) {
    r = Ravctl(k.args);
    EXPECT_EQ(r.status, k.status) << k.what << "\n" << r.err;
    EXPECT_NE(r.err.find(k.err), std::string::npos) << k.what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << k.what;
  }
  // Parameter 96 still holds its earlier value after the refused write of 7 in the first case.
  EXPECT_EQ(StationParam(0, "96"), "0A") << "a refused value is not stored";

  // The library's trace lines go to standard error only with --verbose.
  r = Ravctl({"get-param", kLocal, "75"});
  EXPECT_EQ(r.err, "");
  r = Ravctl({"get-param", kLocal, "75", "--verbose"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("<TL2Layer::Transmit>"), std::string::npos) << r.err;
}

TEST_F(RavctlNetns, BackupRestoreRoundTrip) {
  Start();
  const std::string file = Path("backup.json");
  // The backup file is JSON holding the station, its NMK, NID, option word, name and identity, the
  // last being the hex of parameter 75 as the simulator holds it.
  Json done = RavctlJson({"backup", kLocal, file});
  EXPECT_EQ(Str(done, "result"), "ok");
  Json backup;
  std::string why;
  ASSERT_TRUE(ravctl::ParseJson(simproc::ReadFile(file), &backup, &why)) << why;
  EXPECT_EQ(Str(backup, "station"), kLocal);
  EXPECT_EQ(Str(backup, "nmk"), kNmk);
  EXPECT_EQ(Str(backup, "nid"), kNid);
  EXPECT_EQ(Num(backup, "options"), kLed);
  EXPECT_EQ(Str(backup, "name"), "Living room");
  const std::string identity = StationParam(0, "75");
  EXPECT_EQ(Str(backup, "identity"), identity);

  // Everything changed, then restored.
  ASSERT_EQ(Ravctl({"set-param", kLocal, "74", "--hex", std::string(32, 'E')}).status, 0);
  ASSERT_EQ(Ravctl({"set-param", kLocal, "73", "--hex", std::string(14, '1')}).status, 0);
  ASSERT_EQ(Ravctl({"set-param", kLocal, "122", "--size", "4", "0"}).status, 0);
  std::string other_name = identity.substr(0, 80) + std::string(48, '4');
  ASSERT_EQ(Ravctl({"set-param", kLocal, "75", "--hex", other_name}).status, 0);
  ASSERT_NE(StationParam(0, "75"), identity);

  done = RavctlJson({"restore", kLocal, file});
  EXPECT_EQ(Str(done, "result"), "ok");
  // The restore writes all four back; the option word reads 01004000, kLed stored least
  // significant byte first.
  EXPECT_EQ(StationParam(0, "74"), kNmk);
  EXPECT_EQ(StationParam(0, "73"), kNid);
  EXPECT_EQ(StationParam(0, "122"), "01004000");
  EXPECT_EQ(StationParam(0, "75"), identity);

  // A damaged file is refused before the station is touched.
  struct Bad {
    const char* what;
    std::string text;
  };
  // Removes the first two hex digits of the NMK from the saved file, leaving 15 bytes.
  std::string short_nmk = simproc::ReadFile(file);
  short_nmk.replace(short_nmk.find(kNmk), 2, "");
  // 4294967296 is 2^32, one above the largest 32-bit option word.
  const Bad bad[] = {
      {"not JSON", "{"},
      {"another format", "{\"format\":\"x\",\"version\":1}"},
      {"NMK one byte short", short_nmk},
      {"options out of range", "{\"format\":\"ravctl-backup\",\"version\":1,\"nid\":\"" + std::string(kNid) +
                                   "\",\"nmk\":\"" + kNmk + "\",\"identity\":\"" + identity +
                                   "\",\"options\":4294967296}"},
  };
  const std::string damaged = Path("damaged.json");
  // The same file is rewritten (truncated) for each case; each must exit with status 2.
  for (const Bad& b : bad) {
    std::ofstream(damaged, std::ios::trunc) << b.text;
    const Outcome r = Ravctl({"restore", kLocal, damaged});
    EXPECT_EQ(r.status, 2) << b.what << "\n" << r.err;
  }
}

// The settings are first changed, so the old-format restore has to write each one; kOldBackup
// comes from old_backup.h.
TEST_F(RavctlNetns, ABackupOfTheOldFormatRestores) {
  Start();
  const std::string identity = StationParam(0, "75");
  ASSERT_EQ(Ravctl({"set-param", kLocal, "74", "--hex", std::string(32, 'E')}).status, 0);
  ASSERT_EQ(Ravctl({"set-param", kLocal, "73", "--hex", std::string(14, '1')}).status, 0);
  ASSERT_EQ(Ravctl({"set-param", kLocal, "122", "--size", "4", "0"}).status, 0);
  const std::string file = Path("old-backup.json");
  std::ofstream(file) << kOldBackup;
  const Json done = RavctlJson({"restore", kLocal, file});
  EXPECT_EQ(Str(done, "result"), "ok");
  EXPECT_EQ(StationParam(0, "74"), "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(StationParam(0, "73"), "01020304050607");
  EXPECT_EQ(StationParam(0, "122"), "01004000");
  // The station's own version text, the backup's name bytes.
  EXPECT_EQ(StationParam(0, "75"),
            identity.substr(0, 80) + "4BFC63686520320000000000000000000000000000000000");
  // info then shows the name from the backup while the firmware version is unchanged.
  const Json info = RavctlJson({"info", kLocal});
  EXPECT_EQ(Str(info, "name"), "K\xC3\xBC" "che 2");
  EXPECT_EQ(Str(info, "firmware"), "V0.2.0.5RD200v2-NA-SIM");
}

TEST_F(RavctlNetns, UpgradeKeepsTheSettings) {
  Start();
  const std::string fw = Image("fw.bin", 3000, 1), bin = Image("bin.bin", 1024, 2), param = Image("param.bin", 700, 3);
  // Raw files need --force. --expect-version is compared with the version read after the restart,
  // waited for up to 20000 ms.
  const Outcome r = Ravctl({"upgrade", kLocal, "--firmware", fw, "--bin", bin, "--param", param, "--force",
                            "--expect-version", "V0.2.0.9RD200v2-NA-SIM", "--wait", "20000", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json j;
  std::string why;
  ASSERT_TRUE(ravctl::ParseJson(r.out, &j, &why)) << why << r.out;
  EXPECT_EQ(Str(j, "previous"), "V0.2.0.5RD200v2-NA-SIM");
  EXPECT_EQ(Str(j, "firmware"), "V0.2.0.9RD200v2-NA-SIM");
  EXPECT_EQ(Str(j, "model"), "RD200v2");
  // Progress lines (standard error is not a terminal here).
  EXPECT_NE(r.err.find("firmware: 0/6 blocks (0%)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("firmware: 6/6 blocks (100%)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("bin: 3/3 blocks (100%)"), std::string::npos) << r.err << " (1024 bytes end with an empty block)";
  EXPECT_NE(r.err.find("param: 2/2 blocks (100%)"), std::string::npos) << r.err;

  // All three flash sections must be present and complete; the firmware section's size equals the
  // 3000 image bytes.
  const std::string state = sim_.State();
  for (const char* key : {"binimage", "microcode", "paramconfig00"}) {
    const simproc::Section s = simproc::SectionOf(state, key);
    EXPECT_TRUE(s.found && s.complete) << key;
  }
  EXPECT_EQ(simproc::SectionOf(state, "binimage").size, 3000u);
  // The parameter file brought the factory settings; the tool put the
  // station's own back, name and LED state included.
  EXPECT_EQ(StationParam(0, "74"), kNmk);
  EXPECT_EQ(StationParam(0, "73"), kNid);
  const Json info = RavctlJson({"info", kLocal});
  EXPECT_EQ(Str(info, "name"), "Living room");
  EXPECT_EQ(Str(info, "firmware"), "V0.2.0.9RD200v2-NA-SIM");
  ASSERT_NE(ravctl::Member(info, "led"), nullptr);
  EXPECT_FALSE(ravctl::Member(info, "led")->get<bool>());

  // Another version than expected, and a refused transfer.
  Outcome wrong =
      Ravctl({"upgrade", kLocal, "--firmware", fw, "--bin", bin, "--param", param, "--force", "--expect-version", "V9"});
  EXPECT_EQ(wrong.status, 1) << wrong.err;
  EXPECT_NE(wrong.err.find("expected V9"), std::string::npos) << wrong.err;
  // The fault makes the station refuse the firmware at block 2; the message names the block out of
  // 6, the station's text and its error number.
  ASSERT_TRUE(sim_.Command("fault refuse_upgrade block=2 text=flash worn out"));
  Outcome refused = Ravctl({"upgrade", kLocal, "--firmware", fw, "--bin", bin, "--param", param, "--force"});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("02:00:00:00:00:01 refused the firmware image at block 2 of 6: flash worn out, error 5"),
            std::string::npos)
      << refused.err;
}

TEST_F(RavctlNetns, RestartAndWait) {
  Start();
  // restarts counts restarts in the simulator, so exactly 1 after this first one. The second call
  // has neither --wait nor --json and prints one plain line.
  const Json j = RavctlJson({"restart", kLocal, "--wait", "20000"});
  EXPECT_EQ(Str(j, "result"), "ok");
  EXPECT_EQ(Str(j, "firmware"), "V0.2.0.5RD200v2-NA-SIM");
  uint64_t restarts = 0;
  EXPECT_TRUE(simproc::JsonNumber(sim_.State(), "restarts", &restarts));
  EXPECT_EQ(restarts, 1u);
  const Outcome r = Ravctl({"restart", kLocal});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kLocal) + ": restarted\n");
}

// Stored QoS rule table (parameter 70): 52 entries of 25 bytes, 0xFF when empty.
std::string QosTable(const std::vector<std::string>& entries) {
  std::string t;
  for (const std::string& e : entries) t += e;
  return t + std::string(2 * 1300 - t.size(), 'F');
}

TEST_F(RavctlNetns, QosRulesSetGetClear) {
  Start();
  // Each --rule is a priority followed by comma-separated type=value criteria; "0" alone is a rule
  // with priority 0 and no criteria.
  Json done = RavctlJson({"qos", "set", kLocal, "--rule", "5,ipv4-sa=192.168.1.10,tcp-sp=80", "--rule",
                          "7,eth-da=02:00:00:00:00:a1,vlan-id=0xFFFF", "--rule", "0"});
  EXPECT_EQ(Str(done, "result"), "ok");
  EXPECT_EQ(Num(done, "count"), 3u);
  // In use, 0x34, priority << 5 | 0x18, 0, criteria, four types, 16 values;
  // numbers most significant byte first.
  const std::string stored = QosTable({"0034B80002060CFFFF" "C0A8010A0050" + std::string(20, 'F'),
                                       "0034F8000200" "03FFFF" "0200000000A1FFFF" + std::string(16, 'F'),
                                       "0034180000" "FFFFFFFF" + std::string(32, 'F')});
  EXPECT_EQ(StationParam(0, "70"), stored);

  // Read back, numeric values arrive as JSON numbers and addresses as text; the loop turns both
  // into text, so the vlan-id 0xFFFF compares as 65535.
  const Outcome got = Ravctl({"qos", "get", kLocal, "--json"});
  ASSERT_EQ(got.status, 0) << got.err;
  Json j;
  std::string why;
  ASSERT_TRUE(ravctl::ParseJson(got.out, &j, &why)) << why;
  EXPECT_EQ(Str(j, "station"), kLocal);
  EXPECT_EQ(Num(j, "count"), 3u);
  const Json* rules = ravctl::Member(j, "rules");
  ASSERT_NE(rules, nullptr);
  ASSERT_EQ(rules->size(), 3u);
  struct Want {
    uint64_t priority;
    std::vector<std::pair<std::string, std::string>> criteria;  // type, value as text
  };
  const Want want[] = {
      {5, {{"ipv4-sa", "192.168.1.10"}, {"tcp-sp", "80"}}},
      // The 0xFF bytes of a value are the value's, not padding.
      {7, {{"eth-da", "02:00:00:00:00:A1"}, {"vlan-id", "65535"}}},
      {0, {}},
  };
  for (size_t i = 0; i < 3; ++i) {
    const Json& r = (*rules)[i];
    EXPECT_EQ(Num(r, "priority"), want[i].priority);
    const Json* criteria = ravctl::Member(r, "criteria");
    ASSERT_NE(criteria, nullptr);
    ASSERT_EQ(criteria->size(), want[i].criteria.size()) << i;
    for (size_t k = 0; k < want[i].criteria.size(); ++k) {
      const Json& c = (*criteria)[k];
      EXPECT_EQ(Str(c, "type"), want[i].criteria[k].first);
      const Json* v = ravctl::Member(c, "value");
      ASSERT_NE(v, nullptr);
      const std::string text = v->is_number() ? std::to_string(v->get<uint64_t>()) : v->get<std::string>();
      EXPECT_EQ(text, want[i].criteria[k].second);
    }
  }
  // Reading with message version 1 must give byte-for-byte the same output as version 2.
  EXPECT_EQ(Ravctl({"qos", "get", kLocal, "--mmv", "1", "--json"}).out, got.out) << "the same table encrypted";
  const Outcome plain = Ravctl({"qos", "get", kLocal});
  EXPECT_EQ(plain.out, std::string(kLocal) + ": 3 rules\n"
                                            " 1  priority 5  ipv4-sa 192.168.1.10, tcp-sp 80\n"
                                            " 2  priority 7  eth-da 02:00:00:00:00:A1, vlan-id 65535\n"
                                            " 3  priority 0  (no criteria)\n");

  // get --json > f; clear; set f restores the same table.
  const std::string file = Path("rules.json");
  std::ofstream(file) << got.out;
  done = RavctlJson({"qos", "clear", kLocal});
  EXPECT_EQ(Str(done, "result"), "ok");
  EXPECT_EQ(StationParam(0, "70"), QosTable({}));
  const Json empty = RavctlJson({"qos", "get", kLocal});
  EXPECT_EQ(Num(empty, "count"), 0u);
  ASSERT_NE(ravctl::Member(empty, "rules"), nullptr);
  EXPECT_TRUE((*ravctl::Member(empty, "rules")).empty());
  const Outcome set = Ravctl({"qos", "set", kLocal, file});
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, std::string(kLocal) + ": 3 rules stored\n");
  EXPECT_EQ(StationParam(0, "70"), stored);
  EXPECT_EQ(Ravctl({"qos", "get", kLocal, "--json"}).out, got.out);

  // An empty rule list empties the table too.
  std::ofstream(file, std::ios::trunc) << "{\"rules\": []}";
  EXPECT_EQ(Ravctl({"qos", "set", kLocal, file}).status, 0);
  EXPECT_EQ(StationParam(0, "70"), QosTable({}));
}

TEST_F(RavctlNetns, QosRefusalsAndBadRuleFiles) {
  const char kThird[] = "02:00:00:00:00:03";
  // Local: one port criterion allowed. Remote: refuses writes of the table
  // and holds a rule at entry 10 whose type (25) has no known size.
  // Third: an entry that makes the table unreadable.
  std::vector<std::string> foreign(10, "FF" + std::string(48, 'F'));
  foreign.push_back("003478000219" "0CFFFF" "0102030405060708090A0B0C0D0E0F10");
  Start(std::string("[station]\nmac = ") + kLocal + "\nkind = 1\nparam.100 = 1:01\n" +
        "[station]\nmac = " + kRemote + "\nrefuse_set = 70\nparam.70 = 1:" + QosTable(foreign) + "\n" +
        "[station]\nmac = " + kThird + "\nparam.70 = 1:" + QosTable({"01"}) + "\n");

  const std::string rules = Path("rules.json");
  // The remote rule's two criteria come back with the unknown one as id 25 and a null type, and
  // both values null, since the tool cannot split the bytes between them.
  const Json odd = RavctlJson({"qos", "get", kRemote});
  EXPECT_EQ(Num(odd, "count"), 1u);
  ASSERT_NE(ravctl::Member(odd, "rules"), nullptr);
  ASSERT_EQ((*ravctl::Member(odd, "rules")).size(), 1u);
  const Json* criteria = ravctl::Member((*ravctl::Member(odd, "rules"))[0], "criteria");
  ASSERT_NE(criteria, nullptr);
  ASSERT_EQ(criteria->size(), 2u);
  EXPECT_EQ(Num((*criteria)[0], "id"), 25u);
  EXPECT_TRUE(ravctl::Member((*criteria)[0], "type")->is_null());
  for (const Json& c : *criteria) EXPECT_TRUE(ravctl::Member(c, "value")->is_null()) << "not split";
  // Plain output shows the unknown criterion as "type 25" and both values as "?".
  EXPECT_EQ(Ravctl({"qos", "get", kRemote}).out, std::string(kRemote) + ": 1 rule\n 1  priority 3  type 25 ?, tcp-sp ?\n");
  // The odd rule is saved as a rule file; below it must be refused because of its unknown type.
  std::ofstream(rules) << ravctl::Dump(odd);

  // Invalid rule files and specs: usage errors, nothing sent.
  uint64_t before = 0, after = 0;
  // The counter before and after all the invalid inputs must be equal, which covers every case at
  // once.
  ASSERT_TRUE(simproc::JsonNumber(sim_.State(), "requests", &before));
  const std::string damaged = Path("damaged.json");
  const std::vector<std::pair<std::string, std::string>> bad_files = {
      {"not JSON", "{\"rules\": ["},
      {"priority 8", "{\"rules\": [{\"priority\": 8}]}"},
      {"port out of range", "{\"rules\": [{\"priority\": 1, \"criteria\": [{\"type\": \"tcp-sp\", \"value\": 70000}]}]}"},
      {"two IPv6 addresses",
       "{\"rules\": [{\"priority\": 1, \"criteria\": [{\"type\": \"ipv6-sa\", \"value\": \"::1\"},"
       " {\"type\": \"ipv6-da\", \"value\": \"::2\"}]}]}"},
  };
  // Each invalid file ends with status 2 and a message naming the file's path.
  for (const auto& b : bad_files) {
    std::ofstream(damaged, std::ios::trunc) << b.second;
    const Outcome r = Ravctl({"qos", "set", kLocal, damaged});
    EXPECT_EQ(r.status, 2) << b.first << "\n" << r.err;
    EXPECT_NE(r.err.find(damaged), std::string::npos) << b.first << "\n" << r.err;
  }
  // Covers a file together with --rule, priority 8, a criterion without value, a file given to
  // get, --rule given to clear and get without a station.
  const std::vector<std::vector<std::string>> bad_lines = {
      {"qos", "set", kLocal, rules},  // the unknown type read from the remote station
      {"qos", "set", kLocal, "/nonexistent"},
      {"qos", "set", kLocal, "-"},  // standard input, empty here
      {"qos", "set", kLocal},
      {"qos", "set", kLocal, rules, "--rule", "1"},
      {"qos", "set", kLocal, "--rule", "8"},
      {"qos", "set", kLocal, "--rule", "1,tcp-sp=80,udp-sp"},
      {"qos", "get", kLocal, rules},
      {"qos", "clear", kLocal, "--rule", "1"},
      {"qos", "get"},
  };
  for (const auto& args : bad_lines) {
    const Outcome r = Ravctl(args);
    EXPECT_EQ(r.status, 2) << args.size() << " " << args.back() << "\n" << r.err;
  }
  ASSERT_TRUE(simproc::JsonNumber(sim_.State(), "requests", &after));
  EXPECT_EQ(after, before) << "nothing reached a station";

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  // Refusals by a station end with status 1, absent stations with status 3, and standard output
  // stays empty in each case.
  const Case cases[] = {
      {"over the level 4 limit", {"qos", "set", kLocal, "--rule", "1,tcp-sp=80", "--rule", "2,udp-dp=5004"}, 1,
       "result code 12: the rules hold 2 criteria of level 4 (tcp-sp tcp-dp udp-sp udp-dp); "
       "02:00:00:00:00:01 allows 1"},
      {"write refused", {"qos", "set", kRemote, "--rule", "1"}, 1, "result code 14"},
      {"clear refused", {"qos", "clear", kRemote}, 1, "did not confirm"},
      {"unreadable table", {"qos", "get", kThird}, 1, "no readable rule table"},
      {"no such station, get", {"qos", "get", kAbsent}, 3, "status 0"},
      {"no such station, set", {"qos", "set", kAbsent, "--rule", "1"}, 3, "status 0"},
      // (A silent station after the write is not waited for here: the write's
      // time-outs take some twenty seconds.)
  };
  for (const Case& k : cases) {
    const Outcome r = Ravctl(k.args);
    EXPECT_EQ(r.status, k.status) << k.what << "\n" << r.err;
    EXPECT_NE(r.err.find(k.err), std::string::npos) << k.what << "\n" << r.err;
    EXPECT_EQ(r.out, "") << k.what;
  }
  // The local table stays all 'F' after the refused rules, and the remote table is exactly the one
  // configured.
  EXPECT_EQ(StationParam(0, "70"), QosTable({})) << "refused rules are not stored";
  EXPECT_EQ(StationParam(1, "70"), QosTable(foreign));

  // A limit the station does not answer: the status of its error confirmation.
  ASSERT_TRUE(sim_.Command("fault error mmtype=0xA05C count=2"));
  const Outcome r = Ravctl({"qos", "set", kLocal, "--rule", "1"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("reading parameter 96: status 2"), std::string::npos) << r.err;
}

// What a station must hold after an upgrade with the package of its model
// and region, by flash section.
std::map<std::string, std::string> SectionDigests(const station::Package& p) {
  // The station must hold the sent parameter file, not the checked one, in paramconfig00.
  std::map<std::string, std::string> files = PackageFiles(p);
  return {{"binimage", Sha256(files[station::kFirmwareFile])},
          {"microcode", Sha256(files[station::kBinFile])},
          {"paramconfig00", Sha256(files[p.sentParam])}};
}

TEST_F(RavctlNetns, UpgradeFromPackageOnlyOfTheStationsModelAndRegion) {
  Start();
  const std::string packages = Folder("packages");
  const station::Package& own = *station::findPackage("RD200v2", "NA");
  const station::Package& other = *station::findPackage("RD400v2", "CE");
  const std::string own_kvr = MakeArchive(own, packages), other_kvr = MakeArchive(other, packages);
  // ravctl unpacks into a folder of its own under TMPDIR, gone afterwards.
  const std::string tmp = Folder("tmp");
  // TMPDIR points ravctl's unpack folder into tmp, so Entries(tmp) can show whether it was
  // removed.
  const std::vector<std::string> env = {"TMPDIR=" + tmp};

  // The other model's package is refused before anything is sent: status 1, the error names both
  // models and regions, nothing is flashed and tmp is empty.
  Outcome r = Ravctl({"upgrade", kLocal, "--package", other_kvr, "--json"}, {}, env);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("02:00:00:00:00:01: nothing sent: " + other.archive +
                       " is a package for RD400v2 CE, the station is RD200v2 NA"),
            std::string::npos)
      << r.err;
  Json j;
  std::string why;
  ASSERT_TRUE(ravctl::ParseJson(r.out, &j, &why)) << why << r.out;
  EXPECT_EQ(Str(j, "result"), "error");
  EXPECT_EQ(Num(j, "exit"), 1u);
  EXPECT_NE(Str(j, "error").find("is a package for RD400v2 CE"), std::string::npos);
  std::string state = sim_.State();
  for (const char* key : {"binimage", "microcode", "paramconfig00"})
    EXPECT_FALSE(simproc::SectionOf(state, key).found) << key << " was flashed";
  EXPECT_TRUE(Entries(tmp).empty());

  // With its own package every section matches the package file's SHA-256, the firmware took 121
  // blocks, tmp is empty again and the station's own key, NID, name and LED state are back.
  r = Ravctl({"upgrade", kLocal, "--package", own_kvr, "--expect-version", "V0.2.0.9RD200v2-NA-SIM", "--wait", "20000",
              "--json"},
             {}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(ravctl::ParseJson(r.out, &j, &why)) << why << r.out;
  EXPECT_EQ(Str(j, "package"), own.archive);
  EXPECT_EQ(Str(j, "firmware"), "V0.2.0.9RD200v2-NA-SIM");
  state = sim_.State();
  for (const auto& want : SectionDigests(own)) {
    const simproc::Section got = simproc::SectionOf(state, want.first);
    EXPECT_TRUE(got.found && got.complete) << want.first;
    EXPECT_EQ(got.sha256, want.second) << want.first << ": not the package's file";
  }
  EXPECT_EQ(simproc::SectionOf(state, "binimage").blocks, 121u);
  EXPECT_TRUE(Entries(tmp).empty()) << "the unpack folder is removed";
  // The parameter file brought the factory settings; the station's came back.
  EXPECT_EQ(StationParam(0, "74"), kNmk);
  EXPECT_EQ(StationParam(0, "73"), kNid);
  const Json info = RavctlJson({"info", kLocal});
  EXPECT_EQ(Str(info, "name"), "Living room");
  ASSERT_NE(ravctl::Member(info, "led"), nullptr);
  EXPECT_FALSE(ravctl::Member(info, "led")->get<bool>());
}

TEST_F(RavctlNetns, IncompleteSettingsStopUpgradeAndBackupBeforeAnything) {
  struct Case {
    const char* mac;
    const char* param;  // a station file line
    const char* id;
    const char* why;    // part of standard error
  };
  const Case cases[] = {
      {"02:00:00:00:00:11", "param.74 = 1:0011223344556677", "74",
       "parameter 74 (NMK): 8 value(s) of 1 byte(s) from 02:00:00:00:00:11, expected 16 of 1 byte"},
      {"02:00:00:00:00:12", "param.74 = 2:00110022003300440055006600770088009900AA00BB00CC00DD00EE00FF0000", "74",
       "parameter 74 (NMK): 16 value(s) of 2 byte(s)"},
      {"02:00:00:00:00:13", "param.73 = 1:010203040506", "73", "parameter 73 (NID): 6 value(s)"},
      {"02:00:00:00:00:14", "param.122 = 2:0040", "122", "parameter 122 (option word): 1 value(s) of 2 byte(s)"},
      {"02:00:00:00:00:15", "param.122 = 4:0000400000004000", "122", "parameter 122 (option word): 2 value(s)"},
      {"02:00:00:00:00:16", "param.75 = 1:56302E322E302E35524432303076322D4E41", "75",
       "parameter 75 (version and device name): 18 value(s)"},
  };
  // Each station runs the matching RD200v2-NA firmware, so only its one malformed parameter can
  // stop the tool. In "1:0011223344556677" the width is 1 and the bytes make 8 values, where the
  // NMK needs 16; "2:..." gives the same 32 digits as 16 two-byte values.
  std::string config = "restart_silence_ms = 300\n";
  for (const Case& c : cases)
    config += std::string("[station]\nmac = ") + c.mac + "\nfirmware = V0.2.0.5RD200v2-NA-SIM\n" + c.param + "\n";
  Start(config);
  const std::string kvr = MakeArchive(*station::findPackage("RD200v2", "NA"), Folder("packages"));
  // A snapshot taken before any command, so each station's parameter can be compared with its
  // value from before.
  const std::string before = sim_.State();
  const std::string backups = Folder("backups");
  // For each station both upgrade and backup fail with the reason, no backup file appears, not
  // even a partial one, and the parameter is unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    const Outcome up = Ravctl({"upgrade", c.mac, "--package", kvr, "--wait", "5000"});
    EXPECT_EQ(up.status, 1) << up.err;
    EXPECT_NE(up.err.find(std::string(c.mac) + ": nothing sent: its settings could not be saved completely"),
              std::string::npos)
        << up.err;
    EXPECT_NE(up.err.find(c.why), std::string::npos) << up.err;
    const Outcome bk = Ravctl({"backup", c.mac, backups + "/backup.json"});
    EXPECT_EQ(bk.status, 1) << bk.err;
    EXPECT_NE(bk.err.find(c.why), std::string::npos) << bk.err;
    EXPECT_TRUE(Entries(backups).empty()) << "no backup file, not even a partial one";
    EXPECT_EQ(simproc::StationParam(sim_.State(), c.mac, std::stoi(c.id)),
              simproc::StationParam(before, c.mac, std::stoi(c.id)));
  }
  // No station received any flash section.
  const std::string after = sim_.State();
  for (const char* key : {"binimage", "microcode", "paramconfig00"})
    EXPECT_FALSE(simproc::SectionOf(after, key).found) << key << " was flashed";
}

TEST_F(RavctlNetns, FailuresSayWhy) {
  const char kRefusing[] = "02:00:00:00:00:21";
  const char kSlow[] = "02:00:00:00:00:22";
  // kRefusing refuses writes of parameter 74, so writing the NMK back after the upgrade fails;
  // kSlow stays silent 30000 ms after a restart, longer than the 1500 ms the case waits.
  Start(std::string("restart_silence_ms = 300\n") + "[station]\nmac = " + kLocal +
        "\nfirmware = V0.2.0.5RD200v2-NA-SIM\n" + "[station]\nmac = " + kRefusing +
        "\nfirmware = V0.2.0.5RD200v2-NA-SIM\nrefuse_set = 74\n" + "[station]\nmac = " + kSlow +
        "\nfirmware = V0.2.0.5RD200v2-NA-SIM\nrestart_silence_ms = 30000\n");
  const station::Package& own = *station::findPackage("RD200v2", "NA");
  const std::string kvr = MakeArchive(own, Folder("packages"));
  // lacking is a real archive without the sent parameter file; broken carries the package's
  // archive name but plain text.
  const std::string lacking = MakeArchive(own, Folder("lacking"), own.sentParam);
  const std::string broken = Folder("broken") + "/" + own.archive;
  std::ofstream(broken) << "not an archive";
  const std::string tmp = Folder("tmp");
  const std::vector<std::string> env = {"TMPDIR=" + tmp};

  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string why;
  };
  const Case cases[] = {
      {"archive without its parameter file", {"upgrade", kLocal, "--package", lacking}, 1,
       "nothing sent: archive " + own.archive + " refused: " + own.sentParam + " missing"},
      {"not an archive", {"upgrade", kLocal, "--package", broken}, 1,
       "nothing sent: archive " + own.archive + " refused: not an archive that can be read: Unrecognized archive format"},
      {"key not written back", {"upgrade", kRefusing, "--package", kvr}, 1,
       std::string(kRefusing) + ": settings could not be written back (writing parameter 74: " + kRefusing +
           " refused it (result code 1))"},
      {"silent after restart", {"upgrade", kSlow, "--package", kvr, "--wait", "1500"}, 3,
       std::string(kSlow) + " did not come back after restart (no answer within 1500 ms)"},
  };
  // Each case runs with --json: standard error holds "ravctl: " and the reason on a line of its
  // own, the JSON error is exactly that reason with the same exit status, and tmp is left empty.
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const Outcome r = Ravctl(args, {}, env);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find("ravctl: " + c.why + "\n"), std::string::npos) << c.what << "\n" << r.err;
    Json j;
    std::string why;
    ASSERT_TRUE(ravctl::ParseJson(r.out, &j, &why)) << c.what << ": " << why << "\n" << r.out;
    EXPECT_EQ(Str(j, "error"), c.why) << c.what;
    EXPECT_EQ(Num(j, "exit"), static_cast<uint64_t>(c.status)) << c.what;
    EXPECT_TRUE(Entries(tmp).empty()) << c.what << ": the unpack folder is removed";
  }
  // Restricted to kLocal, since the other two cases go as far as writing back settings or
  // restarting.
  EXPECT_FALSE(simproc::SectionOf(simproc::StationObject(sim_.State(), kLocal), "binimage").found)
      << "a broken package sends nothing";
}

TEST_F(RavctlNetns, UnpackFolderGoesAlsoWhenStopped) {
  Start();
  const std::string kvr = MakeArchive(*station::findPackage("RD200v2", "NA"), Folder("packages"));
  const std::string tmp = Folder("tmp");
  // A silent station keeps ravctl waiting with the package unpacked.
  ASSERT_TRUE(sim_.Command(std::string("silence ") + kLocal + " 600000"));
  const std::string env_tmp = "TMPDIR=" + tmp;
  std::vector<std::string> argv = {getenv("RAVCTL"), "upgrade", kLocal, "--package", kvr, "--mmv", "1"};
  std::vector<char*> cargv;
  // The pointers point into the strings of argv, which must stay alive and unchanged until
  // posix_spawn has returned.
  for (std::string& a : argv) cargv.push_back(&a[0]);
  cargv.push_back(nullptr);
  // The test's TMPDIR goes first, so it is found before any TMPDIR inherited from the environment.
  std::vector<std::string> envs = {env_tmp};
  for (char** e = environ; *e != nullptr; ++e) envs.push_back(*e);
  std::vector<char*> cenv;
  for (std::string& e : envs) cenv.push_back(&e[0]);
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard output and error go to /dev/null; nothing of this run is captured.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  // Until the firmware image lies unpacked in ravctl's folder.
  bool unpacked = false;
  // Up to 3000 rounds 2 ms apart, looking one level down in tmp for the firmware file of the
  // unpacked package.
  for (int i = 0; i < 3000 && !unpacked; ++i) {
    for (const std::string& d : Entries(tmp))
      for (const std::string& f : Entries(tmp + "/" + d)) unpacked = unpacked || f == station::kFirmwareFile;
    if (!unpacked) usleep(2000);
  }
  // The child is killed and reaped before the ASSERT, so it cannot outlive a failed test.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(unpacked) << "never saw the unpacked package";
  // ravctl must end by SIGTERM itself and still have removed its unpack folder.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(Entries(tmp).empty()) << "the unpack folder stayed behind";
}

TEST_F(RavctlNetns, SilenceMidTransferNamesTheBlock) {
  Start();
  // Some thousand blocks, so that the silence falls inside the transfer.
  const std::string fw = Image("fw.bin", 2 * 1024 * 1024, 7), bin = Image("bin.bin", 512, 8),
                    param = Image("param.bin", 512, 9);
  Outcome r;
  // The upgrade runs on a thread because Ravctl blocks until the tool exits; r is written there
  // and read only after join.
  std::thread run([&] {
    r = Ravctl({"upgrade", kLocal, "--firmware", fw, "--bin", bin, "--param", param, "--force", "--json"});
  });
  uint64_t blocks = 0;
  // Up to 6000 rounds 10 ms apart until the simulator holds 50 firmware blocks; the silence then
  // falls inside the transfer.
  for (int i = 0; i < 6000 && blocks < 50; ++i) {
    blocks = simproc::SectionOf(sim_.State(), "binimage").blocks;
    if (blocks < 50) usleep(10 * 1000);
  }
  EXPECT_TRUE(sim_.Command(std::string("silence ") + kLocal + " 600000"));
  // join comes before the ASSERT, since destroying a joinable std::thread calls std::terminate.
  run.join();
  ASSERT_GE(blocks, 50u) << "the transfer never got going";
  EXPECT_EQ(r.status, 3) << r.err;
  std::smatch m;
  // The regex captures the block named; it must lie after the first 50 and within the 4097, and
  // the station must hold every block before it.
  const std::regex want("02:00:00:00:00:01: no answer at block ([0-9]+) of 4097 of the firmware image\n");
  ASSERT_TRUE(std::regex_search(r.err, m, want)) << r.err;
  const unsigned at = static_cast<unsigned>(std::stoul(m[1]));
  EXPECT_GT(at, 50u);
  EXPECT_LE(at, 4097u);
  // The station took every block before the one named.
  EXPECT_GE(simproc::SectionOf(sim_.State(), "binimage").blocks, at - 1);
  Json j;
  std::string why;
  ASSERT_TRUE(ravctl::ParseJson(r.out, &j, &why)) << why << r.out;
  // m[0] includes the newline, so the JSON error plus "\n" must equal the whole matched line.
  EXPECT_EQ(Str(j, "error") + "\n", m[0].str());
}

// Copies src to dst with mode 0755.
bool CopyExecutable(const std::string& src, const std::string& dst) {
  // Returns false if either stream failed or chmod failed.
  std::ifstream in(src, std::ios::binary);
  std::ofstream out(dst, std::ios::binary);
  out << in.rdbuf();
  out.close();
  return in.good() && out.good() && chmod(dst.c_str(), 0755) == 0;
}

TEST_F(RavctlNetns, WithoutCaptureRightsEveryCommandSaysSoAndExits4) {
  Start();
  // The build folder may be closed to other users (under /root, say): the
  // ordinary user runs copies of the tool and the library from /tmp.
  const char* lib = getenv("RAVLINK_LIB");
  const char* soname = getenv("RAVLINK_LIB_SONAME");
  if (lib == nullptr || soname == nullptr) GTEST_SKIP() << "RAVLINK_LIB and RAVLINK_LIB_SONAME not set";
  // mkdtemp creates the folder with mode 0700, which user 65534 could not enter.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const std::string bin = Folder("nobody");
  const std::string ravctl = bin + "/ravctl";
  ASSERT_TRUE(CopyExecutable(getenv("RAVCTL"), ravctl));
  ASSERT_TRUE(CopyExecutable(lib, bin + "/" + soname));
  ravctl_ = ravctl;
  // LD_LIBRARY_PATH makes the copied tool load the copied library under its soname.
  const std::vector<std::string> env = {"LD_LIBRARY_PATH=" + bin};
  // An ordinary user: no capabilities.
  const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  const std::vector<std::vector<std::string>> cases = {
      {"discover"},
      {"info", kLocal},
      {"get-param", kLocal, "75"},
      {"set-param", kLocal, "122", "--size", "4", "0"},
      {"backup", kLocal, "/tmp/never-written.json"},
      {"restart", kLocal},
      {"upgrade", kLocal, "--package", "/nonexistent.kvr"},
      {"qos", "get", kLocal},
      {"network"},
      {"rates", kLocal},
      {"stats", kLocal},
      {"tonemap", kLocal},
      {"monitor", "--count", "1"},
      {"set-network-password", "new network", "--all"},
      {"led", kLocal, "on"},
      {"rename", kLocal, "Hall"},
  };
  // Every command, plain and then with --json, ends with status 4; the JSON error object repeats
  // the exit status and the reason.
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    Outcome r = Ravctl(args, nobody, env);
    EXPECT_EQ(r.status, 4) << r.err;
    // Both ways out: the group, with the commands that set it up, and root.
    EXPECT_NE(r.err.find("ravctl: no right to capture packets, so no powerline station can be "
                         "reached. Either join the ravlink group (sudo dpkg-reconfigure "
                         "ravlink-tools and answer yes, then sudo adduser $USER ravlink and log in "
                         "again) or run the program as root."),
              std::string::npos)
        << r.err;
    std::vector<std::string> json = args;
    json.push_back("--json");
    r = Ravctl(json, nobody, env);
    EXPECT_EQ(r.status, 4);
    Json j;
    std::string why;
    ASSERT_TRUE(ravctl::ParseJson(r.out, &j, &why)) << why << r.out;
    EXPECT_EQ(Str(j, "result"), "error");
    EXPECT_EQ(Num(j, "exit"), 4u);
    EXPECT_NE(Str(j, "error").find("no right to capture packets"), std::string::npos);
  }
  // Listing the adapters needs no capture: it works, with the same remark.
  const Outcome list = Ravctl({"adapters"}, nobody, env);
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find(netns::host_if()), std::string::npos) << list.out;
  EXPECT_NE(list.err.find("note: no right to capture packets"), std::string::npos) << list.err;
  EXPECT_EQ(Ravctl({"keys", "nmk", "HomePlugAV"}, nobody, env).status, 0);
  // None of these commands reached the simulator.
  uint64_t requests = 0;
  simproc::JsonNumber(sim_.State(), "requests", &requests);
  EXPECT_EQ(requests, 0u);
}

TEST_F(RavctlNetns, StationMacFormsAndJsonErrors) {
  Start();
  // The three MAC forms name the same station, reported back in colon form.
  for (const char* form : {"02:00:00:00:00:01", "02-00-00-00-00-01", "020000000001"}) {
    const Json j = RavctlJson({"get-param", form, "122"});
    EXPECT_EQ(Str(j, "station"), kLocal) << form;
  }
  struct Case {
    std::vector<std::string> args;
    unsigned exit;
    const char* error;
  };
  const Case cases[] = {
      {{"get-param", kAbsent, "75"}, 3, "no such station 02:00:00:00:00:99 (it does not answer a discovery)"},
      {{"get-param", kLocal, "9999"}, 1, "reading parameter 9999: the station does not know parameter 9999"},
      {{"info", "02:00:00:00:00"}, 2, "'02:00:00:00:00' is not a MAC address"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"info", kLocal, "--bogus"}, 2, "unknown option --bogus"},
  };
  // The JSON error must begin with the expected text (rfind at 0), and standard error carries the
  // same text after "ravctl: " on its own line.
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const Outcome r = Ravctl(args);
    EXPECT_EQ(r.status, static_cast<int>(c.exit)) << r.err;
    Json j;
    std::string why;
    ASSERT_TRUE(ravctl::ParseJson(r.out, &j, &why)) << why << "\n" << r.out;
    EXPECT_EQ(Str(j, "result"), "error");
    EXPECT_EQ(Num(j, "exit"), c.exit);
    const std::string error = Str(j, "error");
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_NE(r.err.find("ravctl: " + error + "\n"), std::string::npos) << "the same text on standard error";
  }
}

}  // namespace
