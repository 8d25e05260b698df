// SPDX-License-Identifier: BSD-3-Clause
// Checks and confirmation texts of the changes the map offers on stations
// (rename, LED, network password). The rules and the write order are
// netview's, as ravctl applies them; no library calls here.
#pragma once

#include <QString>
#include <QStringList>

#include "netdata.h"
#include "netview/actions.h"
#include "station/identity.h"

namespace netwin {

// Bytes 40-63 of a station's identity block hold its name.
constexpr int kMaxNameLength = static_cast<int>(station::kNameSize);
constexpr int kMaxPasswordLength = static_cast<int>(netview::kMaxNetworkPassword);

// Why the name cannot be given to a station; empty when it can. An empty
// name clears the station's name. Names are sent as UTF-8, as they are read.
QString nameProblem(const QString& name);
QString passwordProblem(const QString& password);

// The stations of macs in the order their password is written: remote
// stations first, the CCo next, the PC's own station last, so that the PC
// reaches every station until the end. Addresses not among stations are left
// out.
QStringList passwordWriteOrder(const QVector<StationInfo>& stations, const QStringList& macs);

// "Office (02:52:56:00:00:02, CCo)"
QString stationWords(const QVector<StationInfo>& stations, const QString& mac);

QString renameConfirmText(const QVector<StationInfo>& stations, const QString& mac,
                          const QString& name);
QString ledConfirmText(const QVector<StationInfo>& stations, const QString& mac, bool on);
QString factoryResetConfirmText(const QVector<StationInfo>& stations, const QString& mac);
// ordered: as passwordWriteOrder gives it.
QString passwordConfirmText(const QVector<StationInfo>& stations, const QStringList& ordered);

}  // namespace netwin
