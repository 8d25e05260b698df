// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QDialog>

namespace Ui {
class promptDialog;
}

// "Scanning" notice shown over the list page while a scan runs.
class promptDialog : public QDialog {
  Q_OBJECT
 public:
  explicit promptDialog(QWidget* parent = nullptr);
  ~promptDialog() override;

 private:
  Ui::promptDialog* ui;
};
