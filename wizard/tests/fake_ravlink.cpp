// SPDX-License-Identifier: BSD-3-Clause
#include "fake_ravlink.h"

#include <QFile>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include "client/clock.h"
#include "device_text.h"
#include "devices.h"

QString FakeStation::macText() const { return devtext::macText(mac); }

// The identity vector holds the version in bytes 0 to 39 and the name in bytes 40 to 63. Each is
// zero-padded to its field, and a longer text is cut to fit.
void FakeStation::setVersion(const std::string& version) {
  for (int i = 0; i < 40; ++i)
    identity[i] = i < static_cast<int>(version.size()) ? static_cast<unsigned char>(version[i]) : 0;
}

void FakeStation::setName(const std::string& name) {
  for (int i = 0; i < 24; ++i)
    identity[40 + i] = i < static_cast<int>(name.size()) ? static_cast<unsigned char>(name[i]) : 0;
}

// Reads the name field up to its first zero byte, or all 24 bytes if none is zero.
std::string FakeStation::name() const {
  std::string out;
  for (int i = 40; i < 64 && identity[i] != 0; ++i) out.push_back(static_cast<char>(identity[i]));
  return out;
}

// One process-wide fake network, which every fake library function below reads and changes under
// its lock.
FakeNetwork& FakeNetwork::get() {
  static FakeNetwork net;
  return net;
}

// Restores the empty state: no adapters or stations, every counter and delay at zero, mmv at 1, no
// station opened, and opening allowed to succeed.
void FakeNetwork::reset() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  adapters.clear();
  stations.clear();
  answerMs = discoveryDelayMs = emptyDiscoveries = discoveryCalls = iniCalls = closeCalls = openCalls = 0;
  mmv = 1;
  opened = -1;
  openFails = false;
}

// A linear search by formatted MAC. The pointer points into the stations vector and stays valid
// only while that vector is not resized.
FakeStation* FakeNetwork::station(const QString& mac) {
  for (FakeStation& s : stations)
    if (s.macText() == mac) return &s;
  return nullptr;
}

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
FakeNetwork& net() { return FakeNetwork::get(); }

// The caller owns the copy and frees it with delete[], as freealldevs does.
char* copyText(const std::string& s) {
  char* out = new char[s.size() + 1];
  std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

// An opened index of -1 means no station is open; the result is then null, and every station call
// below answers with status 0.
FakeStation* openedStation() {
  FakeNetwork& n = net();
  return n.opened >= 0 ? &n.stations[n.opened] : nullptr;
}

void ini() { Guard g(net().lock); ++net().iniCalls; }
void close() {
  Guard g(net().lock);
  ++net().closeCalls;
  net().opened = -1;
}
// Only the low 8 bits are kept, so set_mmv(0x102) reads back as 2.
void setMmv(unsigned int v) { Guard g(net().lock); net().mmv = static_cast<int>(v & 0xFF); }

// Adapters are indexed from 1 in list order, while their names count from 0: the first gets index
// 1, after which index becomes 2 and its name is rvh0.
tS_ravlink_if* findalldevs() {
  Guard g(net().lock);
  tS_ravlink_if* head = nullptr;
  tS_ravlink_if** tail = &head;
  unsigned char index = 1;
  for (const std::string& mac : net().adapters) {
    auto* node = new tS_ravlink_if{};
    node->index = index++;
    node->name = copyText("rvh" + std::to_string(index - 2));
    node->description = copyText("fake adapter");
    node->mac = copyText(mac);
    *tail = node;
    tail = &node->next;
  }
  return head;
}

void freealldevs(tS_ravlink_if* list) {
  while (list != nullptr) {
    tS_ravlink_if* next = list->next;
    delete[] list->name;
    delete[] list->description;
    delete[] list->mac;
    delete list;
    list = next;
  }
}

// The delay is taken outside the lock, so other calls are not held up while a discovery waits.
// Each pending empty discovery uses up one call and returns an empty list. Otherwise only stations
// whose adapterMac equals the given adapter text are listed, in insertion order.
ts_kivra_node* discovery(const char* adapter, uint32_t) {
  int delay = 0;
  {
    Guard g(net().lock);
    delay = net().discoveryDelayMs;
  }
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  Guard g(net().lock);
  ++net().discoveryCalls;
  if (net().emptyDiscoveries > 0) {
    --net().emptyDiscoveries;
    return nullptr;
  }
  ts_kivra_node* head = nullptr;
  ts_kivra_node** tail = &head;
  for (const FakeStation& s : net().stations) {
    if (s.adapterMac != adapter) continue;
    auto* node = new ts_kivra_node{};
    node->kind = s.kind;
    std::memcpy(node->mac, s.mac, 6);
    *tail = node;
    tail = &node->next;
  }
  return head;
}

ts_kivra_node* freediscovery(ts_kivra_node* list) {
  while (list != nullptr) {
    ts_kivra_node* next = list->next;
    delete list;
    list = next;
  }
  return nullptr;
}

// Fails when opening is set to fail or the password differs from kWizardDevicePassword. Otherwise
// it opens the first station on that adapter whose formatted MAC matches; with no match, the
// station opened before stays open.
unsigned char openByMac(const char* adapter, const char* station, const char* dpw) {
  Guard g(net().lock);
  ++net().openCalls;
  if (net().openFails || std::strcmp(dpw, kWizardDevicePassword) != 0) return 0;
  for (size_t i = 0; i < net().stations.size(); ++i) {
    const FakeStation& s = net().stations[i];
    if (s.adapterMac == adapter && s.macText() == QLatin1String(station)) {
      net().opened = static_cast<int>(i);
      return 1;
    }
  }
  return 0;
}

// The answer delay is taken while the lock is held, so other calls wait behind it. Once restarted,
// a station marked silentAfterRestart answers nothing; an unknown id gets status 3.
void getParam(uint16_t id, tS_APFW_GET_PARAM_Result* r) {
  Guard g(net().lock);
  if (net().answerMs > 0) client::clock().sleepMs(net().answerMs);
  FakeStation* s = openedStation();
  if (s == nullptr || (s->silentAfterRestart && s->restarts > 0)) {
    r->status = 0;
    return;
  }
  std::vector<uint32_t> values;
  uint32_t width = 1;
  switch (id) {
    case 73: values = s->nid; break;
    case 74: values = s->nmk; break;
    case 75: values = s->identity; break;
    case 122: values = {s->options}; width = 4; break;
    default: r->status = 3; return;
  }
  // The test knobs are applied in this order: extra 0xAB values are appended, shortParams then
  // truncates, paramWidth then overrides the width. With identity of 64 values, extraValues 2 and
  // a short length of 10, ten values are returned.
  values.insert(values.end(), static_cast<size_t>(s->extraValues), 0xAB);
  const auto cut = s->shortParams.find(id);
  if (cut != s->shortParams.end()) values.resize(static_cast<size_t>(cut->second));
  const auto w = s->paramWidth.find(id);
  if (w != s->paramWidth.end()) width = w->second;
  r->status = 1;
  r->cnf.ValueSize = width;
  r->cnf.NumValues = static_cast<uint16_t>(values.size());
  r->cnf.Values = new uint32_t[values.size()];
  std::copy(values.begin(), values.end(), r->cnf.Values);
}

// The array is freed and the count cleared only when both are present, so a second call does
// nothing.
void freeGetParam(tS_APFW_GET_PARAM_CNF* cnf) {
  if (cnf->NumValues != 0 && cnf->Values != nullptr) {
    delete[] cnf->Values;
    cnf->Values = nullptr;
    cnf->NumValues = 0;
  }
}

// Only exact sizes are taken: 16 values for 74, 7 for 73, 64 for 75. Any other id or size leaves
// the station unchanged and answers status 3.
void setU8(tS_APFW_SET_COMMON_PARAM_REQ req, const uint8_t* values, tS_APFW_SET_PARAM_Result* r) {
  Guard g(net().lock);
  FakeStation* s = openedStation();
  if (s == nullptr || !s->setOk) {
    r->status = 0;
    return;
  }
  std::vector<uint32_t> v(values, values + req.NumValues);
  if (req.ParamId == 74 && v.size() == 16) s->nmk = v;
  else if (req.ParamId == 73 && v.size() == 7) s->nid = v;
  else if (req.ParamId == 75 && v.size() == 64) s->identity = v;
  else { r->status = 3; return; }
  r->status = 1;
  r->ResultCode = 0;
}

// Only parameter 122 with a single 4-byte value is accepted; everything else answers status 0.
void setU32(tS_APFW_SET_COMMON_PARAM_REQ req, const uint32_t* values, tS_APFW_SET_PARAM_Result* r) {
  Guard g(net().lock);
  FakeStation* s = openedStation();
  if (s == nullptr || !s->setOk || req.ParamId != 122 || req.NumValues != 1 || req.ValueSize != 4) {
    r->status = 0;
    return;
  }
  s->options = values[0];
  r->status = 1;
  r->ResultCode = 0;
}

// Answers only for a=0, b=1 and a station with a CCo MAC set. It reports one network, whose MAC
// comes from colon-separated hex text.
void nwInfo(uint8_t a, uint8_t b, tS_APCM_NW_INFO_Result* r) {
  Guard g(net().lock);
  FakeStation* s = openedStation();
  if (s == nullptr || s->ccoMac.empty() || a != 0 || b != 1) {
    r->status = 0;
    return;
  }
  r->status = 1;
  r->cnf.NumNWs = 1;
  r->cnf.NWInfo = new ts_NWInfo{};
  unsigned int m[6];
  std::sscanf(s->ccoMac.c_str(), "%x:%x:%x:%x:%x:%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
  for (int i = 0; i < 6; ++i) r->cnf.NWInfo->CCoMACAddr[i] = static_cast<unsigned char>(m[i]);
}

// Walks and frees the whole chain, then clears the count; a zero count means there is nothing to
// free.
void freeNwInfo(tS_APCM_NW_INFO_CNF* cnf) {
  if (cnf->NumNWs == 0) return;
  while (cnf->NWInfo != nullptr) {
    ts_NWInfo* next = cnf->NWInfo->next;
    delete cnf->NWInfo;
    cnf->NWInfo = next;
  }
  cnf->NumNWs = 0;
}

// Every restart is counted, even one that is to fail. The counter is what makes a
// silentAfterRestart station stop answering getParam; ResultCode 1 reports a refused restart.
void restart(tS_APCM_STA_RESTART_Result* r) {
  Guard g(net().lock);
  FakeStation* s = openedStation();
  if (s == nullptr) {
    r->status = 0;
    return;
  }
  ++s->restarts;
  r->status = 1;
  r->ResultCode = s->restartOk ? 0 : 1;
}

// Runs with the lock held throughout. Only an image (type 0) can be cut off or refused partway: a
// silentFromBlock of 0 drops the link before any block, a larger one at that block, and
// refuseAtBlock fails with code 5 and the station's refusalText.
unsigned char upgrade(const char* path, unsigned int type, tS_UpgradeErrorInfo* info,
                      ravlink_upgrade_progress progress, void* user) {
  Guard g(net().lock);
  std::memset(info->ErrorText, 0, sizeof info->ErrorText);
  FakeStation* s = openedStation();
  QFile file(QString::fromLatin1(path));
  if (!file.exists()) {
    info->ErrorCode = 1;
    std::snprintf(info->ErrorText, sizeof info->ErrorText, "File not found");
    return 0;
  }
  const bool image = type == 0;
  if (s == nullptr || !s->acceptUpgrade || (image && s->silentFromBlock == 0)) {
    info->ErrorCode = -1;
    std::snprintf(info->ErrorText, sizeof info->ErrorText, "Link is down");
    return 0;
  }
  // Blocks of 512 bytes and a closing short one, as the library sends them.
  const unsigned total = static_cast<unsigned>(file.size() / 512 + 1);
  // Progress starts at 0 of total and then reports each block. For a 1024-byte file, total is 1024
  // / 512 + 1 = 3, so the calls are 0/3, 1/3, 2/3 and 3/3.
  if (progress != nullptr) progress(0, total, user);
  for (unsigned block = 1; block <= total; ++block) {
    if (image && s->silentFromBlock > 0 && block >= unsigned(s->silentFromBlock)) {
      info->ErrorCode = -1;
      std::snprintf(info->ErrorText, sizeof info->ErrorText, "Link is down");
      return 0;
    }
    if (image && s->refuseAtBlock > 0 && block == unsigned(s->refuseAtBlock)) {
      info->ErrorCode = 5;
      std::snprintf(info->ErrorText, sizeof info->ErrorText, "%s", s->refusalText.c_str());
      return 0;
    }
    if (progress != nullptr) progress(block, total, user);
  }
  // Only a completed transfer is recorded, with its path, type and exact bytes, so tests can check
  // what each station received.
  s->received.emplace_back(path, type);
  file.open(QIODevice::ReadOnly);
  s->receivedBytes.push_back(file.readAll().toStdString());
  // A parameter file sets fixed NMK, NID and option values and clears the identity, removing the
  // name, before writing newVersion into the version field.
  if (type == 1) {
    // A new parameter file resets the station's settings.
    s->nmk.assign(16, 0x5A);
    s->nid.assign(7, 0x33);
    s->options = 0x00600000;
    std::fill(s->identity.begin(), s->identity.end(), 0);
    s->setVersion(s->newVersion);
  }
  return 1;
}

}  // namespace

// The table is built once, and every member not assigned here stays zero-initialised.
const RavlinkApi* fakeRavlinkApi() {
  // The wizard calls these; the rest of the client table stays empty.
  static const RavlinkApi api = [] {
    RavlinkApi a{};
    a.ini = ini;
    a.close = close;
    a.set_mmv = setMmv;
    a.get_mmv = [] {
      Guard g(net().lock);
      return static_cast<unsigned>(net().mmv);
    };
    a.findalldevs = findalldevs;
    a.freealldevs = freealldevs;
    a.discovery = discovery;
    a.freediscoveryinfo = freediscovery;
    a.open_by_mac = openByMac;
    a.get_param = getParam;
    a.free_get_param = freeGetParam;
    a.set_u8_param = setU8;
    a.set_u32_param = setU32;
    a.nw_info = nwInfo;
    a.free_nw_info = freeNwInfo;
    a.sta_restart = restart;
    a.upgrade_ex = upgrade;
    // Capture is always reported as available, so capture paths run without a real library.
    a.can_capture = [] { return true; };
    return a;
  }();
  return &api;
}
