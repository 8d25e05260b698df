// SPDX-License-Identifier: BSD-3-Clause
#include "promptdialog.h"

#include <QLayout>

#include "page_flags.h"
#include "ui_promptdialog.h"

promptDialog::promptDialog(QWidget* parent)
    : QDialog(parent, kNoticeFlags), ui(new Ui::promptDialog) {
  ui->setupUi(this);
  setWindowFlags(kNoticeFlags);
  setModal(true);
  // Its form's size, without limits from the layout: some platforms
  // (offscreen) warn each time limits are passed to them.
  layout()->setSizeConstraint(QLayout::SetNoConstraint);
}

promptDialog::~promptDialog() { delete ui; }
