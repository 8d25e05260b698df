// SPDX-License-Identifier: BSD-3-Clause
// Unattended mode: presses each Next as soon as it is enabled and, at the
// summary page, prints the rows and ends the program with a status a script
// can test.
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <cstdio>

#include "outcome.h"

class QPushButton;
class QWidget;

class AutoPilot : public QObject {
  Q_OBJECT
 public:
  enum ExitStatus { AllUpgraded = 0, SomeFailed = 1, NoStation = 2, CannotRun = 3 };

  explicit AutoPilot(std::FILE* out = stdout, QObject* parent = nullptr);
  // Stop at the list page: print what each station would get and end with
  // 0 when every one has its package, 1 when one would be skipped.
  void setCheckOnly(bool on) { m_checkOnly = on; }
  int exitStatus() const { return m_status; }
  bool finished() const { return m_finished; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void pressWhenReady(QPushButton* button);
  void finishAtSummary(QWidget* summary);
  void noStationFound();
  void finishAtList(QWidget* list);
  void finishWithoutRun(QWidget* list);
  void finishWith(const QList<QStringList>& rows, const QList<outcome::Kind>& kinds);

  std::FILE* m_out;
  int m_status = SomeFailed;
  bool m_finished = false;
  bool m_checkOnly = false;
};
