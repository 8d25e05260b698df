#pragma once

#include <QDialog>

namespace Ui {
class upgradeTool;
}
class listInforDlg;

// Welcome page.
class upgradeTool : public QDialog {
  Q_OBJECT
 public:
  explicit upgradeTool(QWidget* parent = nullptr);
  ~upgradeTool() override;

 private slots:
  void on_m_upNextBtn_clicked();
  void on_m_upCloseBtn_clicked();
  void closeUpgradeTool();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  Ui::upgradeTool* ui;
  listInforDlg* m_listDlg = nullptr;
};
