// SPDX-License-Identifier: BSD-3-Clause
#include "stationactions.h"

#include <string>
#include <vector>

namespace netwin {

namespace {

// A linear search that returns null when the address is absent. The pointer refers into stations
// and is valid only while that vector is unchanged.
const StationInfo* find(const QVector<StationInfo>& stations, const QString& mac) {
  for (const StationInfo& s : stations)
    if (s.mac == mac) return &s;
  return nullptr;
}

bool latin1Only(const QString& text) {
  // Any code above 0xFF would be lost by toLatin1, so passwordProblem refuses such text before
  // converting.
  for (QChar c : text)
    if (c.unicode() > 0xFF) return false;
  return true;
}

// netview's reasons start in lower case, inside a sentence; here each is one.
QString sentence(const std::string& why) {
  // For example, "too long" becomes "Too long.", and an empty reason gives ".".
  QString s = QString::fromStdString(why);
  if (!s.isEmpty()) s[0] = s[0].toUpper();
  return s + QLatin1Char('.');
}

}  // namespace

QString nameProblem(const QString& name) {
  std::string why;
  // The name is judged as its UTF-8 bytes. An empty result means the name may be sent.
  if (!netview::CheckDeviceName(name.toUtf8().toStdString(), &why)) return sentence(why);
  return QString();
}

QString passwordProblem(const QString& password) {
  if (!latin1Only(password))
    return QStringLiteral("A network password holds Latin-1 characters only.");
  netview::NetworkKey key;
  std::string why;
  // The derived key is discarded. Deriving it only tests whether the password is acceptable, and
  // supplies the reason when it is not.
  if (!netview::DeriveNetworkKey(password.toLatin1().toStdString(), &key, &why))
    return sentence(why);
  return QString();
}

QStringList passwordWriteOrder(const QVector<StationInfo>& stations, const QStringList& macs) {
  netview::Network net;
  for (const StationInfo& s : stations) {
    netview::Station st;
    // Stations whose address does not parse are left out of the network that netview orders. The
    // PC's own station (Role::Local) always counts as attached.
    if (!netview::ParseMac(s.mac.toStdString(), st.mac)) continue;
    st.cco = s.role == Role::Cco;
    st.attached = s.attached || s.role == Role::Local;
    net.stations.push_back(st);
  }
  std::vector<netview::Mac> targets;
  for (const QString& mac : macs) {
    netview::Mac m{};
    // Target addresses that do not parse are dropped without notice.
    if (netview::ParseMac(mac.toStdString(), m)) targets.push_back(m);
  }
  QStringList ordered;
  for (const netview::Station& st : netview::KeyWriteOrder(net, targets))
    ordered << QString::fromStdString(netview::MacText(st.mac));
  return ordered;
}

QString stationWords(const QVector<StationInfo>& stations, const QString& mac) {
  const StationInfo* s = find(stations, mac);
  if (s == nullptr) return mac;
  // An unknown address is returned bare, and a blank name shows as "(no name)".
  const QString name = s->name.trimmed().isEmpty() ? QStringLiteral("(no name)") : s->name;
  return QStringLiteral("%1 (%2, %3)").arg(name, mac, roleText(s->role));
}

QString renameConfirmText(const QVector<StationInfo>& stations, const QString& mac,
                          const QString& name) {
  // An empty name means clearing the name, so the question is worded differently.
  if (name.isEmpty())
    return QStringLiteral(
               "Clear the name of %1?\n\nOnly this station changes; its firmware version "
               "text and settings stay as they are.")
        .arg(stationWords(stations, mac));
  return QStringLiteral(
             "Rename %1 to \"%2\"?\n\nOnly this station changes; its firmware version "
             "text and settings stay as they are.")
      .arg(stationWords(stations, mac), name);
}

QString ledConfirmText(const QVector<StationInfo>& stations, const QString& mac, bool on) {
  return QStringLiteral("Turn the LED of %1 %2?\n\nOnly this station changes.")
      .arg(stationWords(stations, mac), on ? QStringLiteral("on") : QStringLiteral("off"));
}

QString factoryResetConfirmText(const QVector<StationInfo>& stations, const QString& mac) {
  return QStringLiteral(
             "Put %1 back to its factory settings?\n\nIts network password (key and network "
             "identifier), name, LED setting and its other settings become the ones it left the "
             "factory with: it leaves this network unless the factory key is the network's. "
             "Only this station changes; nothing can bring its settings back but a backup "
             "(ravctl backup, or the upgrade wizard).")
      .arg(stationWords(stations, mac));
}

QString passwordConfirmText(const QVector<StationInfo>& stations, const QStringList& ordered) {
  // For example, 1 entry gives "1 station" and 3 give "3 stations".
  QString text =
      QStringLiteral("Set a new network password on these %1 station%2, in this order:\n\n")
          .arg(ordered.size())
          .arg(ordered.size() == 1 ? "" : "s");
  for (int i = 0; i < ordered.size(); ++i)
    text += QStringLiteral("  %1. %2\n").arg(i + 1).arg(stationWords(stations, ordered[i]));
  QStringList untouched;
  // Every station not in ordered is listed as keeping the old password. The paragraph is left out
  // when all stations are in ordered.
  for (const StationInfo& s : stations)
    if (!ordered.contains(s.mac)) untouched << stationWords(stations, s.mac);
  if (!untouched.isEmpty())
    text += QStringLiteral(
                "\nThese keep the old password and will no longer reach the ones "
                "above:\n  ") +
            untouched.join(QStringLiteral("\n  ")) + QLatin1Char('\n');
  text += QStringLiteral(
      "\nThe PC's own station comes last so that the PC reaches the others "
      "until the end. Afterwards the map shows which stations answer under "
      "the new password.");
  return text;
}

}  // namespace netwin
