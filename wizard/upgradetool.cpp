// SPDX-License-Identifier: BSD-3-Clause
#include "upgradetool.h"

#include <QDebug>

#include "listinfordlg.h"
#include "preflight.h"
#include "wizard_state.h"
#include "ui_upgradetool.h"

// Names the page "welcome". It shows what the package folder holds, and the tooltip repeats the
// same text.
upgradeTool::upgradeTool(QWidget* parent)
    : WizardPage(parent, QStringLiteral("welcome")), ui(new Ui::upgradeTool) {
  ui->setupUi(this);
  // What this computer's package folder holds, beside the list of targets.
  ui->m_packagesLabel->setText(preflight::folderContents(packageRoot()));
  ui->m_packagesLabel->setToolTip(ui->m_packagesLabel->text());
}

// The page owns ui and deletes it here.
upgradeTool::~upgradeTool() { delete ui; }

void upgradeTool::on_m_upNextBtn_clicked() {
  qDebug() << "Clicked the 'Next' Button";
  // The list page is created as a child of this page, and openNext shows it.
  auto* list = new listInforDlg(this);
  qDebug() << "Pop-up List Information Dialog:" << list;
  openNext(list);
}

// Closing goes through WizardPage's close handling.
void upgradeTool::on_m_upCloseBtn_clicked() { close(); }
