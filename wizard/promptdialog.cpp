// SPDX-License-Identifier: BSD-3-Clause
#include "promptdialog.h"

#include "page_flags.h"
#include "ui_promptdialog.h"

promptDialog::promptDialog(QWidget* parent)
    : QDialog(parent, kNoticeFlags), ui(new Ui::promptDialog) {
  ui->setupUi(this);
  setWindowFlags(kNoticeFlags);
  setModal(true);
}

promptDialog::~promptDialog() { delete ui; }
