// SPDX-License-Identifier: BSD-3-Clause
// One program of several on one adapter, through the C interface only: reads
// or writes station parameters in a loop and counts every answer that is not
// its own. Started by multiprocess_netns_test.
//
//   param_worker STATION DEVICE-PASSWORD get ID EXPECTED COUNT
//       GET_PARAM ID COUNT times; the one 32-bit value must be EXPECTED
//   param_worker STATION DEVICE-PASSWORD set ID SEED COUNT
//       COUNT times: SET_PARAM ID to a new value, then read it back
//   param_worker STATION DEVICE-PASSWORD hold
//       one SET_PARAM that the station is expected to leave unanswered
//
// The adapter is RAVLINK_HOST_IF. Prints "ready" once the station is open and
// at the end "done ok=N mixed=M failed=F"; exit status 0 when M and F are 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "ravlink.h"

namespace {

struct Tally {
  long ok = 0, mixed = 0, failed = 0;
};

// The single 32-bit value of a parameter; false when the read failed.
bool ReadU32(unsigned short id, unsigned* value) {
  tS_APFW_GET_PARAM_Result r;
  std::memset(&r, 0, sizeof r);
  Exec_APFW_GET_PARAM(id, &r);
  const bool ok = r.status == RAVLINK_STATUS_DECODED && r.cnf.NumValues == 1 && r.cnf.Values != nullptr;
  if (ok) *value = r.cnf.Values[0];
  if (r.status == RAVLINK_STATUS_DECODED) Free_APFW_GET_PARAM_CNF(&r.cnf);
  return ok;
}

bool WriteU32(unsigned short id, unsigned value) {
  tS_APFW_SET_COMMON_PARAM_REQ req{id, 4, 1};
  tS_APFW_SET_PARAM_Result r;
  std::memset(&r, 0, sizeof r);
  Exec_APFW_SET_U32_PARAM(req, &value, &r);
  return r.status == RAVLINK_STATUS_DECODED && r.ResultCode == 0;
}

bool Open(const char* station, const char* dpw) {
  const char* wanted = std::getenv("RAVLINK_HOST_IF");
  ravlink_ini();
  tS_ravlink_if* devs = ravlink_findalldevs();
  std::string mac;
  for (const tS_ravlink_if* d = devs; d != nullptr; d = d->next)
    if (wanted != nullptr && std::strcmp(d->name, wanted) == 0) mac = d->mac;
  ravlink_freealldevs(devs);
  if (mac.empty()) return false;
  ravlink_set_mmv(1);
  return ravlink_open_by_MAC(mac.c_str(), station, dpw) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: param_worker STATION DEVICE-PASSWORD get|set|hold ...\n");
    return 2;
  }
  const std::string mode = argv[3];
  if (!Open(argv[1], argv[2])) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  Tally t;
  if (mode == "get" && argc == 7) {
    const auto id = static_cast<unsigned short>(std::strtoul(argv[4], nullptr, 0));
    const auto expected = static_cast<unsigned>(std::strtoul(argv[5], nullptr, 0));
    const long count = std::strtol(argv[6], nullptr, 0);
    for (long i = 0; i < count; ++i) {
      unsigned v = 0;
      if (!ReadU32(id, &v))
        ++t.failed;
      else if (v != expected)
        ++t.mixed;
      else
        ++t.ok;
    }
  } else if (mode == "set" && argc == 7) {
    const auto id = static_cast<unsigned short>(std::strtoul(argv[4], nullptr, 0));
    std::mt19937 rng(static_cast<unsigned>(std::strtoul(argv[5], nullptr, 0)));
    const long count = std::strtol(argv[6], nullptr, 0);
    for (long i = 0; i < count; ++i) {
      const unsigned want = static_cast<unsigned>(rng());
      unsigned got = 0;
      if (!WriteU32(id, want) || !ReadU32(id, &got))
        ++t.failed;
      else if (got != want)
        ++t.mixed;  // "written", but the station holds something else
      else
        ++t.ok;
    }
  } else if (mode == "hold") {
    WriteU32(0x00C8, 0);
    return 0;
  } else {
    std::fprintf(stderr, "bad arguments for %s\n", mode.c_str());
    ravlink_close();
    return 2;
  }
  ravlink_close();
  std::printf("done ok=%ld mixed=%ld failed=%ld\n", t.ok, t.mixed, t.failed);
  return t.mixed == 0 && t.failed == 0 ? 0 : 1;
}
