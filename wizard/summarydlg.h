#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QStringList>

#include "devices.h"

namespace Ui {
class summaryDlg;
}

// Rows of the summary: Model, Mac Address, Firmware Version, Status; a
// station listed twice keeps its first row.
QList<QStringList> summaryRows(const QList<Devices>& finished, const QMap<QString, bool>& results);

class summaryDlg : public QDialog {
  Q_OBJECT
 public:
  explicit summaryDlg(QWidget* parent = nullptr);
  ~summaryDlg() override;

 signals:
  void closeDone();

 private slots:
  void on_m_staFinishBtn_clicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void initializeTreeWdg();

  Ui::summaryDlg* m_sumDlg;
  bool m_closed = false;
};
