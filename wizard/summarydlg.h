// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QList>
#include <QMap>
#include <QStringList>

#include "devices.h"
#include "outcome.h"
#include "wizardpage.h"

namespace Ui {
class summaryDlg;
}

// What became of a finished station: its recorded outcome, else one made
// from its result (and note) alone.
outcome::Station summaryOutcome(const Devices& d, const QMap<QString, bool>& results,
                                const QMap<QString, QString>& notes,
                                const QMap<QString, outcome::Station>& outcomes);

// Rows of the summary: Model, Mac Address, Firmware now, Status (one of the
// outcome texts), Details (why it failed; for a success the note, such as
// "up to date"); a station listed twice keeps its first row.
QList<QStringList> summaryRows(const QList<Devices>& finished, const QMap<QString, bool>& results,
                               const QMap<QString, QString>& details = {},
                               const QMap<QString, QString>& notes = {},
                               const QMap<QString, outcome::Station>& outcomes = {});
// The outcomes of those rows, in the same order.
QList<outcome::Kind> summaryKinds(const QList<Devices>& finished, const QMap<QString, bool>& results,
                                  const QMap<QString, QString>& notes = {},
                                  const QMap<QString, outcome::Station>& outcomes = {});

// The saved report: the table, then the headline and the next step.
QString reportOf(const QList<QStringList>& rows, const QList<outcome::Kind>& kinds);

class summaryDlg : public WizardPage {
  Q_OBJECT
 public:
  explicit summaryDlg(QWidget* parent = nullptr);
  ~summaryDlg() override;

  // The rows as the text table the unattended mode prints.
  QString reportText() const;
  // Writes reportText() to path; false with the error text otherwise.
  bool saveReport(const QString& path, QString* error) const;

 private slots:
  void on_m_staFinishBtn_clicked();
  void on_m_staSaveBtn_clicked();

 private:
  void initializeTreeWdg();

  Ui::summaryDlg* m_sumDlg;
  QList<outcome::Kind> m_kinds;
};
