// SPDX-License-Identifier: BSD-3-Clause
// Stations and adapters that exist only in memory, behind the same function
// table the wizard uses for libravlink.so.
#pragma once

#include <QString>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ravlink_api.h"

struct FakeStation {
  std::string adapterMac;  // adapter it answers on
  unsigned char mac[6] = {};
  unsigned char kind = 2;
  std::vector<uint32_t> nmk = std::vector<uint32_t>(16, 0);
  std::vector<uint32_t> nid = std::vector<uint32_t>(7, 0);
  std::vector<uint32_t> identity = std::vector<uint32_t>(64, 0);
  uint32_t options = 0;
  std::string ccoMac;  // empty: NW_INFO fails
  std::string newVersion = "xxxxxxxxRD200v2-NEW-NA";
  bool acceptUpgrade = true;
  bool restartOk = true;
  bool setOk = true;
  int extraValues = 0;  // values appended to every GET confirmation
  std::map<uint16_t, int> shortParams;  // GET answered with only this many values
  std::map<uint16_t, uint32_t> paramWidth;  // ValueSize other than the real one
  // Faults of the firmware image (type 0) transfer.
  int silentFromBlock = -1;  // no answer from this block on (0 = the start)
  int refuseAtBlock = -1;    // refused with refusalText at this block
  std::string refusalText;
  bool silentAfterRestart = false;  // answers nothing once restarted
  // Observed.
  std::vector<std::pair<std::string, uint32_t>> received;
  std::vector<std::string> receivedBytes;  // the file of each received entry
  int restarts = 0;

  QString macText() const;
  void setVersion(const std::string& version);
  void setName(const std::string& name);
  std::string name() const;
};

struct FakeNetwork {
  std::recursive_mutex lock;
  std::vector<std::string> adapters;
  std::vector<FakeStation> stations;
  int discoveryDelayMs = 0;
  int answerMs = 0;  // a parameter read takes this long on the front ends' clock
  int emptyDiscoveries = 0;  // calls that answer nothing before stations answer
  int discoveryCalls = 0;
  int iniCalls = 0;
  int closeCalls = 0;
  int openCalls = 0;
  int mmv = 1;
  int opened = -1;  // station index
  bool openFails = false;

  static FakeNetwork& get();
  void reset();
  FakeStation* station(const QString& mac);
};

const RavlinkApi* fakeRavlinkApi();
