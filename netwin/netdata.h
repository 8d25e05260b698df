// SPDX-License-Identifier: BSD-3-Clause
// What the network window shows, in Qt's types: filled from the network
// library on the worker thread, read by the model and the views.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVector>

namespace netwin {

enum class Role { Cco, Local, Remote };

struct StationInfo {
  QString mac;  // "AA:BB:CC:DD:EE:FF"
  QString name, model, firmware;
  Role role = Role::Remote;
  // Behind the PC's adapter; also set when the role shows the CCo instead.
  bool attached = false;
  int tei = 0;
  bool answering = true;
  QString error;  // why it does not answer, when !answering
};

// PHY rates of one station pair: tx from -> to, rx to -> from; a negative
// rate is one the stations did not report.
struct LinkInfo {
  QString from, to;
  int txMbps = -1;
  int rxMbps = -1;
};

struct NetworkInfo {
  QString adapter;  // the PC's adapter the stations are behind
  QString adapterMac;
  int adapterIndex = -1;
  QString error;  // the adapter could not be used, or nothing answered
  QVector<StationInfo> stations;
  QVector<LinkInfo> links;
};

struct ToneMapInfo {
  QString mac, peer;    // peer empty: the station's default tone map
  QVector<int> values;  // one per carrier
  double startMhz = 0;
  double spacingMhz = 0;
};

QString roleText(Role role);
// "A-B" with the two addresses in a fixed order, so that either direction
// of a pair finds the same link.
QString pairKey(const QString& a, const QString& b);

}  // namespace netwin

Q_DECLARE_METATYPE(netwin::NetworkInfo)
Q_DECLARE_METATYPE(netwin::ToneMapInfo)
Q_DECLARE_METATYPE(QVector<netwin::LinkInfo>)
