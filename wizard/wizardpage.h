// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <utility>

class QThread;

// What every page of the wizard shares: its window flags and screenshot,
// the hand-off to the next page (whose close closes this one too) and the
// worker thread it may own. A page never lets itself be closed or destroyed
// while its worker runs: a close is put off until the run ends (a firmware
// transfer must not be cut), and destruction waits for it (a running QThread
// must not be destroyed).
class WizardPage : public QDialog {
  Q_OBJECT
 public:
  ~WizardPage() override;

  // The window's close button and Escape; put off while the worker runs.
  void reject() override;
  // Every page shows at one size.
  void setVisible(bool visible) override;

 signals:
  // The page has closed, once; the page before it closes in turn.
  void closeDone();

 public slots:
  // Closes the page and announces it, once; put off while the worker runs.
  void finish();

 protected:
  // shotName names the page's screenshot ("list" saves list.png).
  WizardPage(QWidget* parent, const QString& shotName);

  // Builds the page's worker; the page owns it from then on. workDone names
  // the run in the log ("the scan"). Connect to its signals before starting.
  template <typename Worker>
  Worker* makeWorker(const QString& workDone) {
    auto worker = std::make_unique<Worker>();
    Worker* raw = worker.get();
    adoptWorker(std::move(worker), workDone);
    return raw;
  }

  // Shows next modally over this page; its close finishes this page too.
  void openNext(WizardPage* next);

  // Saves the page's screenshot (when screenshots are asked for).
  void screenshot();

  void showEvent(QShowEvent* event) override;

 private:
  void adoptWorker(std::unique_ptr<QThread> worker, const QString& workDone);
  // True when the close has to wait for the worker; it is then remembered.
  bool deferClose();
  void workerFinished();

  QString m_shotName;
  std::unique_ptr<QThread> m_worker;
  QString m_workDone;
  bool m_closePending = false;
  bool m_closed = false;
};
