// SPDX-License-Identifier: BSD-3-Clause
#include "wizardpage.h"

#include <QDebug>
#include <QLayout>
#include <QThread>

#include "page_flags.h"
#include "screenshots.h"

WizardPage::WizardPage(QWidget* parent, const QString& shotName)
    : QDialog(parent, kPageFlags), m_shotName(shotName) {
  setWindowFlags(kPageFlags);
  connect(this, &QDialog::rejected, this, &WizardPage::finish);
}

WizardPage::~WizardPage() {
  // The page's own members are gone by now, but the worker only ever reached
  // them through queued signals, which die with the page.
  if (m_worker) m_worker->wait();
}

void WizardPage::adoptWorker(std::unique_ptr<QThread> worker, const QString& workDone) {
  m_worker = std::move(worker);
  m_workDone = workDone;
  connect(m_worker.get(), &QThread::finished, this, &WizardPage::workerFinished);
}

void WizardPage::openNext(WizardPage* next) {
  connect(next, &WizardPage::closeDone, this, &WizardPage::finish);
  next->exec();
}

void WizardPage::screenshot() { screenshots::capture(this, m_shotName); }

void WizardPage::setVisible(bool visible) {
  if (visible) {
    // One size for every page. No limits from the layout either: each change
    // of a label would pass them to the window system, and some platforms
    // (offscreen) warn about every one.
    if (layout() != nullptr) layout()->setSizeConstraint(QLayout::SetNoConstraint);
    resize(kPageWidth, kPageHeight);
  }
  QDialog::setVisible(visible);
}

void WizardPage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  screenshot();
}

bool WizardPage::deferClose() {
  if (!m_worker || !m_worker->isRunning()) return false;
  if (!m_closePending)
    qDebug().noquote() << m_workDone << "is still running; the page closes when it ends";
  m_closePending = true;
  return true;
}

void WizardPage::finish() {
  if (deferClose() || m_closed) return;
  m_closed = true;
  close();
  emit closeDone();
}

void WizardPage::reject() {
  if (deferClose()) return;
  QDialog::reject();
}

void WizardPage::workerFinished() {
  if (!m_closePending) return;
  m_closePending = false;
  // Closed from its own window: close it the same way; closed by the page
  // after it: just finish.
  if (isVisible())
    reject();
  else
    finish();
}
