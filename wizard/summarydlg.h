// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QList>
#include <QMap>
#include <QStringList>

#include "devices.h"
#include "wizardpage.h"

namespace Ui {
class summaryDlg;
}

// Rows of the summary: Model, Mac Address, Firmware Version, Status,
// Details (why it failed; for "Yes" the note, such as "up to date"); a
// station listed twice keeps its first row.
QList<QStringList> summaryRows(const QList<Devices>& finished, const QMap<QString, bool>& results,
                               const QMap<QString, QString>& details = {},
                               const QMap<QString, QString>& notes = {});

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
};
