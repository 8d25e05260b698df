// SPDX-License-Identifier: BSD-3-Clause
// Runs every call of a NetSource on a thread of its own, one at a time (the
// library keeps one opened station), and reports back with signals that
// arrive on the GUI thread.
#pragma once

#include <QObject>
#include <QThread>
#include <memory>

#include "netsource.h"

namespace netwin {

class NetWorker : public QObject {
  Q_OBJECT
 public:
  // Takes the source; starts the thread.
  explicit NetWorker(std::unique_ptr<NetSource> source);
  // Waits for the call in progress, then ends the thread.
  ~NetWorker() override;

  // Each queues one call and returns at once.
  void listAdapters();
  void gather(int adapter);
  void poll(const NetworkInfo& network);
  void readToneMap(int adapter, const QString& mac, const QString& peer);
  void rename(int adapter, const QString& mac, const QString& name);
  void setLed(int adapter, const QString& mac, bool on);
  void setNetworkPassword(int adapter, const QStringList& macs, const QString& password);
  void factoryReset(int adapter, const QString& mac);
  void checkPassword(int adapter, const QString& mac, bool network, const QString& password);
  void identify(int adapter, const QString& mac, int seconds);

 signals:
  void adaptersListed(const QVector<netwin::Adapter>& adapters);
  void gathered(const netwin::NetworkInfo& network);
  void polled(const QVector<netwin::LinkInfo>& links, const QStringList& notAnswering);
  void toneMapRead(const netwin::ToneMapInfo& map, const QString& error);
  // what: the action in words ("rename of Office"), for the status line.
  void actionDone(const QString& what, bool ok, const QString& message);

 private:
  template <typename F>
  void queue(F&& call);

  std::unique_ptr<NetSource> source_;
  QThread thread_;
  QObject* context_ = nullptr;  // lives on thread_: queued calls run there
};

}  // namespace netwin

Q_DECLARE_METATYPE(QVector<netwin::Adapter>)
