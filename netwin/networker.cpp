// SPDX-License-Identifier: BSD-3-Clause
#include "networker.h"

namespace netwin {

// Registers the payload types so that queued signals can carry them from the worker thread to
// receivers on other threads. This must happen before the first signal is emitted.
NetWorker::NetWorker(std::unique_ptr<NetSource> source) : source_(std::move(source)) {
  qRegisterMetaType<netwin::NetworkInfo>();
  qRegisterMetaType<netwin::ToneMapInfo>();
  qRegisterMetaType<QVector<netwin::LinkInfo>>();
  qRegisterMetaType<QVector<netwin::Adapter>>();
  // context_ has no parent, which lets it move to thread_. The lambdas queued on it run in
  // thread_'s event loop, one at a time and in the order they were queued. deleteLater disposes of
  // it when the thread finishes.
  context_ = new QObject;
  context_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
  thread_.setObjectName(QStringLiteral("ravlink-network worker"));
  thread_.start();
}

NetWorker::~NetWorker() {
  // quit stops the event loop, and wait blocks until the call in progress returns. source_ is
  // destroyed after this body, so no running lambda can still be using it.
  thread_.quit();
  thread_.wait();
}

template <typename F>
void NetWorker::queue(F&& call) {
  // With a functor and Qt::QueuedConnection, invokeMethod posts the call to context_'s thread and
  // returns without waiting for it.
  QMetaObject::invokeMethod(context_, std::forward<F>(call), Qt::QueuedConnection);
}

void NetWorker::listAdapters() {
  // The signal is emitted on the worker thread. Every lambda captures its arguments by value, so
  // callers may change their own copies as soon as the method returns.
  queue([this] { emit adaptersListed(source_->adapters()); });
}

void NetWorker::gather(int adapter) {
  queue([this, adapter] { emit gathered(source_->gather(adapter)); });
}

void NetWorker::poll(const NetworkInfo& network) {
  queue([this, network] {
    QStringList quiet;
    // The source fills quiet with the stations that did not answer, and it is sent alongside the
    // rates.
    const QVector<LinkInfo> links = source_->pollRates(network, &quiet);
    emit polled(links, quiet);
  });
}

void NetWorker::readToneMap(int adapter, const QString& mac, const QString& peer) {
  queue([this, adapter, mac, peer] {
    QString error;
    ToneMapInfo map = source_->toneMap(adapter, mac, peer, &error);
    // Stamps the requested addresses onto the result so the receiver can tell which pair a map
    // belongs to, whatever the source filled in.
    map.mac = mac;
    map.peer = peer;
    emit toneMapRead(map, error);
  });
}

void NetWorker::rename(int adapter, const QString& mac, const QString& name) {
  queue([this, adapter, mac, name] {
    const ActionResult r = source_->rename(adapter, mac, name);
    emit actionDone(QStringLiteral("Renaming %1").arg(mac), r.ok, r.message);
  });
}

void NetWorker::setLed(int adapter, const QString& mac, bool on) {
  queue([this, adapter, mac, on] {
    const ActionResult r = source_->setLed(adapter, mac, on);
    emit actionDone(QStringLiteral("Turning the LED of %1 %2").arg(mac, on ? "on" : "off"), r.ok,
                    r.message);
  });
}

void NetWorker::setNetworkPassword(int adapter, const QStringList& macs, const QString& password) {
  queue([this, adapter, macs, password] {
    const ActionResult r = source_->setNetworkPassword(adapter, macs, password);
    // For example, 1 address gives "1 station" and 3 give "3 stations".
    const int n = static_cast<int>(macs.size());
    emit actionDone(QStringLiteral("Setting the network password of %1 station%2")
                        .arg(n)
                        .arg(n == 1 ? "" : "s"),
                    r.ok, r.message);
  });
}

void NetWorker::factoryReset(int adapter, const QString& mac) {
  queue([this, adapter, mac] {
    const ActionResult r = source_->factoryReset(adapter, mac);
    // On success the source's message is replaced by a fixed sentence; on failure the source's
    // message is passed on.
    emit actionDone(QStringLiteral("Factory reset of %1").arg(mac), r.ok,
                    r.ok ? QStringLiteral("its settings are the factory's again.") : r.message);
  });
}

void NetWorker::checkPassword(int adapter, const QString& mac, bool network,
                              const QString& password) {
  queue([this, adapter, mac, network, password] {
    bool matches = false;
    // r.ok tells whether the check ran at all. Only when it did does matches choose between the
    // two answers.
    const ActionResult r = source_->checkPassword(adapter, mac, network, password, &matches);
    const QString kind = network ? QStringLiteral("network") : QStringLiteral("device");
    emit actionDone(QStringLiteral("Checking the %1 password of %2").arg(kind, mac), r.ok,
                    r.ok ? (matches ? QStringLiteral("it uses this %1 password.").arg(kind)
                                    : QStringLiteral("it does not use this %1 password.").arg(kind))
                         : r.message);
  });
}

void NetWorker::identify(int adapter, const QString& mac, int seconds) {
  queue([this, adapter, mac, seconds] {
    const ActionResult r = source_->identify(adapter, mac, seconds);
    emit actionDone(QStringLiteral("Identifying %1").arg(mac), r.ok,
                    r.ok ? QStringLiteral("its LED blinked for %1 s and is as it was.").arg(seconds)
                         : r.message);
  });
}

}  // namespace netwin
