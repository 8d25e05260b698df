// SPDX-License-Identifier: BSD-3-Clause
// A stand-in network for the window's tests: stations, links and tone maps
// the test sets and changes while the window runs; every call is recorded
// with the thread it ran on.
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>

#include "netsource.h"

// Shared state that the test changes while the window's threads call FakeSource; every field is
// read and written with lock held.
struct FakeNet {
  QMutex lock;
  netwin::NetworkInfo network;             // behind adapter 1
  QHash<int, netwin::NetworkInfo> others;  // behind other adapters
  // A quiet MAC is left out of gather, its links are dropped, polls report it, and tone map reads
  // fail.
  QSet<QString> quiet;                     // neither heard by discovery nor answering
  QHash<QString, netwin::ToneMapInfo> tones;
  // Compared with the action word passed to act, such as "rename", "led", "password",
  // "factory-reset", "check" or "identify".
  QString failAction;  // an action whose name is here fails
  QString devicePassword = QStringLiteral("HomePlugAV");
  QString networkPassword = QStringLiteral("HomePlugAV0123");
  QStringList calls;   // "rename MAC NAME", "password MAC,MAC", ...
  // The threads the source ran on, so tests can check which threads called it.
  QSet<QThread*> threads;

  // Changes only an existing link in the given direction; no link is added, and with no match
  // nothing changes.
  void setRate(const QString& from, const QString& to, int tx, int rx) {
    QMutexLocker l(&lock);
    for (netwin::LinkInfo& link : network.links) {
      if (link.from == from && link.to == to) {
        link.txMbps = tx;
        link.rxMbps = rx;
      }
    }
  }
  void silence(const QString& mac, bool on) {
    QMutexLocker l(&lock);
    if (on)
      quiet.insert(mac);
    else
      quiet.remove(mac);
  }
  // Returns a copy taken under the lock, so the test can read it while other threads keep
  // appending.
  QStringList recorded() {
    QMutexLocker l(&lock);
    return calls;
  }
};

class FakeSource : public netwin::NetSource {
 public:
  explicit FakeSource(FakeNet* net) : net_(net) {}

  // Always one adapter, index 1, whose network is network; adapters in others are never listed.
  QVector<netwin::Adapter> adapters() override {
    QMutexLocker l(&net_->lock);
    note(QStringLiteral("adapters"));
    return {netwin::Adapter{1, QStringLiteral("rvh0 (02:00:00:00:00:AA)")}};
  }
  // Networks in others come back unfiltered; adapter 1's drops quiet stations and every link
  // touching one.
  netwin::NetworkInfo gather(int adapter) override {
    QMutexLocker l(&net_->lock);
    note(QStringLiteral("gather"));
    if (net_->others.contains(adapter)) {
      netwin::NetworkInfo other = net_->others.value(adapter);
      other.adapterIndex = adapter;
      return other;
    }
    netwin::NetworkInfo out = net_->network;
    out.adapterIndex = 1;
    out.stations.clear();
    out.links.clear();
    for (const netwin::StationInfo& s : net_->network.stations)
      if (!net_->quiet.contains(s.mac)) out.stations.append(s);
    out.links = heardLinks();
    return out;
  }
  // For an adapter in others the stored links come back and notAnswering is left untouched;
  // otherwise quiet stations of the given network are appended, so notAnswering must not be null.
  QVector<netwin::LinkInfo> pollRates(const netwin::NetworkInfo& network,
                                      QStringList* notAnswering) override {
    QMutexLocker l(&net_->lock);
    note(QStringLiteral("poll"));
    if (net_->others.contains(network.adapterIndex))
      return net_->others.value(network.adapterIndex).links;
    for (const netwin::StationInfo& s : network.stations)
      if (net_->quiet.contains(s.mac)) notAnswering->append(s.mac);
    return heardLinks();
  }
  // A quiet station or one without a stored map gives the error "no answer" and an empty
  // ToneMapInfo.
  netwin::ToneMapInfo toneMap(int, const QString& mac, const QString&, QString* error) override {
    QMutexLocker l(&net_->lock);
    note(QStringLiteral("tonemap ") + mac);
    if (net_->quiet.contains(mac) || !net_->tones.contains(mac)) {
      *error = QStringLiteral("no answer");
      return {};
    }
    return net_->tones.value(mac);
  }
  netwin::ActionResult rename(int, const QString& mac, const QString& name) override {
    return act(QStringLiteral("rename"), mac + QLatin1Char(' ') + name);
  }
  netwin::ActionResult setLed(int, const QString& mac, bool on) override {
    return act(QStringLiteral("led"), mac + (on ? QStringLiteral(" on") : QStringLiteral(" off")));
  }
  netwin::ActionResult setNetworkPassword(int, const QStringList& macs,
                                          const QString& password) override {
    return act(QStringLiteral("password"),
               macs.join(QLatin1Char(',')) + QLatin1Char(' ') + password);
  }
  netwin::ActionResult factoryReset(int, const QString& mac) override {
    return act(QStringLiteral("factory-reset"), mac);
  }
  netwin::ActionResult checkPassword(int, const QString& mac, bool network, const QString& password,
                                     bool* matches) override {
    {
      // The match is computed in its own scope so the lock is released before act takes it again;
      // QMutex is not recursive by default, so nesting would deadlock.
      QMutexLocker l(&net_->lock);
      *matches = password == (network ? net_->networkPassword : net_->devicePassword);
    }
    return act(QStringLiteral("check"),
               (network ? QStringLiteral("network ") : QStringLiteral("device ")) + mac +
                   QLatin1Char(' ') + password);
  }
  netwin::ActionResult identify(int, const QString& mac, int seconds) override {
    return act(QStringLiteral("identify"), mac + QLatin1Char(' ') + QString::number(seconds));
  }

 private:
  // Callers must already hold the lock.
  void note(const QString& call) {
    net_->calls << call;
    net_->threads.insert(QThread::currentThread());
  }
  netwin::ActionResult act(const QString& what, const QString& args) {
    QMutexLocker l(&net_->lock);
    note(what + QLatin1Char(' ') + args);
    // Every action is recorded before it fails or succeeds, so failures show up in calls too.
    if (net_->failAction == what) return {false, QStringLiteral("no answer")};
    return {true, QString()};
  }
  // Called with the lock held; a link is kept only when neither end is quiet.
  QVector<netwin::LinkInfo> heardLinks() const {
    QVector<netwin::LinkInfo> out;
    for (const netwin::LinkInfo& l : net_->network.links)
      if (!net_->quiet.contains(l.from) && !net_->quiet.contains(l.to)) out.append(l);
    return out;
  }

  FakeNet* net_;
};
