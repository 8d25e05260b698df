// SPDX-License-Identifier: BSD-3-Clause
// Where the window's data comes from. Every call blocks on the network and
// runs on the worker thread only; tests put stand-ins here.
#pragma once

#include <QString>
#include <QStringList>

#include "netdata.h"

namespace netwin {

struct Adapter {
  int index = 0;
  QString label;  // "eth0 (AA:BB:...)"
};

// Outcome of a change made on stations: ok, or what failed, in words.
struct ActionResult {
  bool ok = false;
  QString message;
};

class NetSource {
 public:
  virtual ~NetSource() = default;
  virtual QVector<Adapter> adapters() = 0;
  // adapterIndex -1: the first adapter.
  virtual NetworkInfo gather(int adapterIndex) = 0;
  // Rates only; the stations that did not answer go to notAnswering.
  virtual QVector<LinkInfo> pollRates(const NetworkInfo& network, QStringList* notAnswering) = 0;
  // Throws nothing; an empty values list and error set when unread.
  virtual ToneMapInfo toneMap(int adapterIndex, const QString& mac, const QString& peer,
                              QString* error) = 0;
  virtual ActionResult rename(int adapterIndex, const QString& mac, const QString& name) = 0;
  virtual ActionResult setLed(int adapterIndex, const QString& mac, bool on) = 0;
  // macs in the order they are written to.
  virtual ActionResult setNetworkPassword(int adapterIndex, const QStringList& macs,
                                          const QString& password) = 0;
  // The station's settings back to the factory's.
  virtual ActionResult factoryReset(int adapterIndex, const QString& mac) = 0;
  // Whether the station uses this device password (network: false) or
  // network password (network: true); changes nothing. ok when the check
  // could be made, the answer in matches.
  virtual ActionResult checkPassword(int adapterIndex, const QString& mac, bool network,
                                     const QString& password, bool* matches) = 0;
  // Blinks the LED for seconds, then puts the option word back as it was.
  virtual ActionResult identify(int adapterIndex, const QString& mac, int seconds) = 0;
};

}  // namespace netwin
