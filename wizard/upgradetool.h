// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include "wizardpage.h"

namespace Ui {
class upgradeTool;
}

// Welcome page.
class upgradeTool : public WizardPage {
  Q_OBJECT
 public:
  explicit upgradeTool(QWidget* parent = nullptr);
  ~upgradeTool() override;

 private slots:
  // These slots are connected by name when setupUi runs.
  void on_m_upNextBtn_clicked();
  void on_m_upCloseBtn_clicked();

 private:
  // Created in the constructor and deleted in the destructor.
  Ui::upgradeTool* ui;
};
