// SPDX-License-Identifier: BSD-3-Clause
// The station simulator as a child process in the stations namespace of
// scripts/netns-run.sh, started by the test itself so that each case can
// choose its stations and faults. Commands go through the simulator's control
// FIFO; each is followed by a state dump, so it has taken effect when
// Command() returns. The simulator's own messages go to a log file.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace simproc {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A program's exit status (128 + signal when a signal ended it) and output.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs argv[0] (searched in PATH) with the rest of argv: standard input
// empty, standard output and error into the two files, then read back.
// extra_env comes before the inherited environment, so it wins.
inline Outcome RunCaptured(std::vector<std::string> argv, const std::string& out_path, const std::string& err_path,
                           const std::vector<std::string>& extra_env = {}) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(&a[0]);
  cargv.push_back(nullptr);
  std::vector<std::string> envs = extra_env;
  for (char** e = environ; *e != nullptr; ++e) envs.push_back(*e);
  std::vector<char*> cenv;
  for (std::string& e : envs) cenv.push_back(&e[0]);
  cenv.push_back(nullptr);
  Outcome r;
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    r.err = "posix_spawn failed";
    return r;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFile(out_path);
  r.err = ReadFile(err_path);
  return r;
}

inline bool WaitForFile(const std::string& path, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  struct stat sb;
  while (stat(path.c_str(), &sb) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class Simulator {
 public:
  Simulator() = default;
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;
  ~Simulator() { Stop(); }

  // Starts RAVLINK_SIM on rvs0 of RAVLINK_STA_NETNS with the station file
  // text config and extra arguments; returns once it serves the interface.
  bool Start(const std::string& config, const std::vector<std::string>& args, std::string* err) {
    const char* sim = getenv("RAVLINK_SIM");
    const char* ns = getenv("RAVLINK_STA_NETNS");
    if (sim == nullptr || ns == nullptr) return *err = "RAVLINK_SIM or RAVLINK_STA_NETNS not set", false;
    char tmpl[] = "/tmp/ravlink-sim-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return *err = "mkdtemp failed", false;
    dir_ = tmpl;
    std::ofstream(dir_ + "/stations.cfg") << config;
    const std::string ready = dir_ + "/ready";
    std::vector<std::string> argv = {sim,          "--config",     dir_ + "/stations.cfg", "--interface", "rvs0",
                                     "--ready-file", ready,        "--state-file",          dir_ + "/final.json",
                                     "--control",    control()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(&a[0]);
    cargv.push_back(nullptr);
    const std::string ns_path = std::string("/run/netns/") + ns;
    const int log = open((dir_ + "/sim.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int nsfd = open(ns_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (log < 0 || nsfd < 0) {
      if (log >= 0) close(log);
      if (nsfd >= 0) close(nsfd);
      return *err = "cannot open the log or " + ns_path, false;
    }
    pid_ = fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      if (setns(nsfd, CLONE_NEWNET) != 0) _exit(126);
      dup2(log, 1);
      dup2(log, 2);
      execv(cargv[0], cargv.data());
      _exit(127);
    }
    close(log);
    close(nsfd);
    if (pid_ < 0) return *err = "fork failed", false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat sb;
    while (stat(ready.c_str(), &sb) != 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return *err = "simulator ended: " + Log(), false;
      }
      if (std::chrono::steady_clock::now() > deadline) return *err = "simulator not ready: " + Log(), false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Runs one control command; true once the simulator has applied it.
  bool Command(const std::string& line) { return !Exchange(line + "\n").empty(); }

  // The simulator's state as JSON ("" when it did not answer).
  std::string State() { return Exchange(""); }

  std::string Log() const { return ReadFile(dir_ + "/sim.log"); }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    if (!dir_.empty()) {
      for (const char* f : {"stations.cfg", "ready", "final.json", "control", "sync.json", "sim.log"})
        unlink((dir_ + "/" + f).c_str());
      rmdir(dir_.c_str());
      dir_.clear();
    }
  }

 private:
  std::string control() const { return dir_ + "/control"; }

  std::string Exchange(const std::string& lines) {
    const std::string sync = dir_ + "/sync.json";
    unlink(sync.c_str());
    const std::string all = lines + "state " + sync + "\n";
    const int fd = open(control().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "";
    const bool written = write(fd, all.data(), all.size()) == static_cast<ssize_t>(all.size());
    close(fd);
    if (!written || !WaitForFile(sync, 10000)) return "";
    return ReadFile(sync);
  }

  pid_t pid_ = -1;
  std::string dir_;
};

// Fields of the simulator's state JSON, found by name. The first station's
// objects come first, so for one station the first match is its own.
inline bool JsonNumber(const std::string& json, const std::string& name, uint64_t* out, size_t from = 0) {
  const std::string pat = "\"" + name + "\":";
  const size_t p = json.find(pat, from);
  if (p == std::string::npos) return false;
  *out = strtoull(json.c_str() + p + pat.size(), nullptr, 10);
  return true;
}

struct Section {
  bool found = false;
  uint64_t size = 0;
  std::string sha256;
  bool complete = false;
  uint64_t blocks = 0;
  uint64_t retransmits = 0;
};

inline Section SectionOf(const std::string& json, const std::string& key) {
  Section s;
  const size_t p = json.find("{\"key\":\"" + key + "\"");
  if (p == std::string::npos) return s;
  const std::string obj = json.substr(p, json.find('}', p) - p);
  s.found = true;
  JsonNumber(obj, "size", &s.size);
  JsonNumber(obj, "blocks", &s.blocks);
  JsonNumber(obj, "retransmits", &s.retransmits);
  s.complete = obj.find("\"complete\":true") != std::string::npos;
  const size_t h = obj.find("\"sha256\":\"");
  if (h != std::string::npos) s.sha256 = obj.substr(h + 10, 64);
  return s;
}

// The object of one station in the state JSON (MAC text in upper case, as
// the simulator writes it), up to the next station or the fault list.
inline std::string StationObject(const std::string& json, const std::string& mac) {
  const size_t p = json.find("{\"mac\":\"" + mac + "\"");
  if (p == std::string::npos) return "";
  size_t end = json.find("{\"mac\":\"", p + 1);
  if (end == std::string::npos) end = json.find("],\"faults\":", p);
  return json.substr(p, end == std::string::npos ? std::string::npos : end - p);
}

// A counter of one station; 0 when it never counted.
inline uint64_t StationCounter(const std::string& json, const std::string& mac, const std::string& name) {
  const std::string obj = StationObject(json, mac);
  const size_t c = obj.find("\"counters\":");
  uint64_t n = 0;
  if (c != std::string::npos) JsonNumber(obj, name, &n, c);
  return n;
}

// A parameter of one station as the simulator stores it: the object text
// {"width":W,"count":N,...,"hex":"..."} ("" when the station has none).
inline std::string StationParam(const std::string& json, const std::string& mac, unsigned id) {
  const std::string obj = StationObject(json, mac);
  const size_t p = obj.find("\"" + std::to_string(id) + "\":{");
  if (p == std::string::npos) return "";
  const size_t open = obj.find('{', p);
  return obj.substr(open, obj.find('}', open) - open + 1);
}

// A global counter of the simulator; 0 when it never counted.
inline uint64_t GlobalCounter(const std::string& json, const std::string& name) {
  const size_t c = json.rfind("\"counters\":");
  uint64_t n = 0;
  if (c != std::string::npos) JsonNumber(json, name, &n, c);
  return n;
}

// Faults of one kind that fired.
inline uint64_t FaultsInjected(const std::string& json, const std::string& kind) {
  uint64_t n = 0;
  const size_t p = json.find("{\"kind\":\"" + kind + "\"");
  if (p != std::string::npos) JsonNumber(json, "injected", &n, p);
  return n;
}

}  // namespace simproc
