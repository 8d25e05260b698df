#include "upgradetool.h"

#include <QDebug>

#include "listinfordlg.h"
#include "page_flags.h"
#include "screenshots.h"
#include "ui_upgradetool.h"

upgradeTool::upgradeTool(QWidget* parent) : QDialog(parent, kPageFlags), ui(new Ui::upgradeTool) {
  ui->setupUi(this);
  setWindowFlags(kPageFlags);
}

upgradeTool::~upgradeTool() { delete ui; }

void upgradeTool::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  screenshots::capture(this, QStringLiteral("welcome"));
}

void upgradeTool::on_m_upNextBtn_clicked() {
  qDebug() << "Clicked the 'Next' Button";
  m_listDlg = new listInforDlg(this);
  connect(m_listDlg, &listInforDlg::closeDone, this, &upgradeTool::closeUpgradeTool);
  qDebug() << "Pop-up List Information Dialog:" << m_listDlg;
  m_listDlg->exec();
}

void upgradeTool::on_m_upCloseBtn_clicked() { close(); }

void upgradeTool::closeUpgradeTool() { close(); }
