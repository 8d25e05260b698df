#include "stationactions.h"

#include <algorithm>

namespace netwin {

namespace {

const StationInfo* find(const QVector<StationInfo>& stations, const QString& mac) {
  for (const StationInfo& s : stations)
    if (s.mac == mac) return &s;
  return nullptr;
}

int writeRank(const StationInfo* s) {
  if (s == nullptr) return 0;
  switch (s->role) {
    case Role::Remote:
      return 0;
    case Role::Cco:
      return 1;
    case Role::Local:
      return 2;
  }
  return 0;
}

bool latin1Only(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > 0xFF) return false;
  return true;
}

}  // namespace

QString nameProblem(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("A station name must not be empty.");
  if (!latin1Only(name))
    return QStringLiteral(
        "A station name holds Latin-1 characters only (letters of Western "
        "European languages, digits, punctuation).");
  if (name.size() > kMaxNameLength)
    return QStringLiteral("A station name has at most %1 characters; \"%2\" has %3.")
        .arg(kMaxNameLength)
        .arg(name)
        .arg(name.size());
  return QString();
}

QString passwordProblem(const QString& password) {
  if (password.isEmpty() || password.size() > kMaxPasswordLength)
    return QStringLiteral("A network password has 1 to %1 characters; this one has %2.")
        .arg(kMaxPasswordLength)
        .arg(password.size());
  if (!latin1Only(password))
    return QStringLiteral("A network password holds Latin-1 characters only.");
  return QString();
}

QStringList passwordWriteOrder(const QVector<StationInfo>& stations, const QStringList& macs) {
  QStringList ordered = macs;
  ordered.removeDuplicates();
  std::stable_sort(ordered.begin(), ordered.end(), [&](const QString& a, const QString& b) {
    return writeRank(find(stations, a)) < writeRank(find(stations, b));
  });
  return ordered;
}

QString stationWords(const QVector<StationInfo>& stations, const QString& mac) {
  const StationInfo* s = find(stations, mac);
  if (s == nullptr) return mac;
  const QString name = s->name.trimmed().isEmpty() ? QStringLiteral("(no name)") : s->name;
  return QStringLiteral("%1 (%2, %3)").arg(name, mac, roleText(s->role));
}

QString renameConfirmText(const QVector<StationInfo>& stations, const QString& mac,
                          const QString& name) {
  return QStringLiteral(
             "Rename %1 to \"%2\"?\n\nOnly this station changes; its firmware version "
             "text and settings stay as they are.")
      .arg(stationWords(stations, mac), name);
}

QString ledConfirmText(const QVector<StationInfo>& stations, const QString& mac, bool on) {
  return QStringLiteral("Turn the LED of %1 %2?\n\nOnly this station changes.")
      .arg(stationWords(stations, mac), on ? QStringLiteral("on") : QStringLiteral("off"));
}

QString passwordConfirmText(const QVector<StationInfo>& stations, const QStringList& ordered) {
  QString text =
      QStringLiteral("Set a new network password on these %1 station%2, in this order:\n\n")
          .arg(ordered.size())
          .arg(ordered.size() == 1 ? "" : "s");
  for (int i = 0; i < ordered.size(); ++i)
    text += QStringLiteral("  %1. %2\n").arg(i + 1).arg(stationWords(stations, ordered[i]));
  QStringList untouched;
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
