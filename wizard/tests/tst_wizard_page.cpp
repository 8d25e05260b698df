// SPDX-License-Identifier: BSD-3-Clause
// The base every page derives from: a page with a running worker is neither
// closed nor destroyed before the worker ends. The worker here is held at a
// gate the test opens, so "still running" never depends on timing.
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "wizardpage.h"

namespace {

// Outlives every page and worker, so opening it never touches a freed worker.
QSemaphore g_gate;
std::atomic<int> g_runsEnded{0};

class GatedWorker : public QThread {
 protected:
  void run() override {
    g_gate.acquire();
    ++g_runsEnded;
  }
};

// Declared after the pages of a case, so that a failed check, which returns
// early, still lets their workers end before the pages wait for them.
class GateOpener {
 public:
  GateOpener() = default;
  GateOpener(const GateOpener&) = delete;
  GateOpener& operator=(const GateOpener&) = delete;
  ~GateOpener() { open(); }
  void open() {
    if (m_open) return;
    m_open = true;
    g_gate.release();
  }

 private:
  bool m_open = false;
};

class TestPage : public WizardPage {
 public:
  explicit TestPage(QWidget* parent = nullptr)
      : WizardPage(parent, QStringLiteral("test")),
        worker(makeWorker<GatedWorker>(QStringLiteral("the test run"))) {}
  ~TestPage() override {
    if (onDestroy) onDestroy();
  }
  using WizardPage::openNext;

  GatedWorker* worker;
  // Runs while the page's own part is destroyed and the base's is not yet.
  std::function<void()> onDestroy;
};

}  // namespace

class WizardPageTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void closeWaitsForRunningWorker_data();
  void closeWaitsForRunningWorker();
  void closeWithoutRunningWorkerIsImmediateAndOnce();
  void nextPageClosingWaitsForThisPagesWorker();
  void destroyingWaitsForRunningWorker();
};

void WizardPageTest::init() { QCOMPARE(g_gate.available(), 0); }

// A gate opened for a worker that was never started stays open; close it.
void WizardPageTest::cleanup() { g_gate.tryAcquire(g_gate.available()); }

// How the page is asked to close.
enum class Close { WindowButton, Reject, FinishShown, FinishHidden };
Q_DECLARE_METATYPE(Close)

void WizardPageTest::closeWaitsForRunningWorker_data() {
  QTest::addColumn<Close>("how");
  QTest::newRow("window close button") << Close::WindowButton;
  QTest::newRow("reject (Escape)") << Close::Reject;
  QTest::newRow("finish while shown") << Close::FinishShown;
  QTest::newRow("finish while hidden") << Close::FinishHidden;
}

void WizardPageTest::closeWaitsForRunningWorker() {
  QFETCH(Close, how);
  TestPage page;
  GateOpener gate;
  QSignalSpy done(&page, &WizardPage::closeDone);
  const int ended = g_runsEnded;
  page.worker->start();
  if (how != Close::FinishHidden) page.show();
  switch (how) {
    case Close::WindowButton: page.close(); break;
    case Close::Reject: page.reject(); break;
    case Close::FinishShown:
    case Close::FinishHidden: page.finish(); break;
  }
  // Asked twice, still one close once the run ends.
  page.reject();
  QCoreApplication::processEvents();
  QVERIFY(page.worker->isRunning());
  QCOMPARE(page.isVisible(), how != Close::FinishHidden);
  QCOMPARE(done.size(), 0);

  gate.open();
  QTRY_COMPARE(done.size(), 1);
  QCOMPARE(g_runsEnded.load(), ended + 1);
  QVERIFY(!page.isVisible());
  QCOMPARE(page.result(), int(QDialog::Rejected));
  QCoreApplication::processEvents();
  QCOMPARE(done.size(), 1);
}

void WizardPageTest::closeWithoutRunningWorkerIsImmediateAndOnce() {
  TestPage page;  // its worker never started
  QSignalSpy done(&page, &WizardPage::closeDone);
  page.show();
  page.reject();
  QCOMPARE(done.size(), 1);
  QVERIFY(!page.isVisible());
  page.finish();
  page.close();
  QCOMPARE(done.size(), 1);

  // A run that has ended does not hold the page either.
  TestPage ran;
  GateOpener gate;
  QSignalSpy ranDone(&ran, &WizardPage::closeDone);
  ran.worker->start();
  gate.open();
  QVERIFY(ran.worker->wait(10000));
  ran.show();
  ran.close();
  QCOMPARE(ranDone.size(), 1);
}

// The page after this one closes (the summary's Finish) while this page's
// worker still runs: this page, and so the pages before it, close when the
// run ends.
void WizardPageTest::nextPageClosingWaitsForThisPagesWorker() {
  TestPage first;
  GateOpener gate;
  QSignalSpy firstDone(&first, &WizardPage::closeDone);
  first.show();
  first.worker->start();
  auto* next = new TestPage(&first);  // no worker started
  QSignalSpy nextDone(next, &WizardPage::closeDone);
  QTimer::singleShot(0, next, [next] { next->reject(); });
  first.openNext(next);  // returns when next has closed

  QCOMPARE(nextDone.size(), 1);
  QVERIFY(!next->isVisible());
  QVERIFY(first.isVisible());
  QCOMPARE(firstDone.size(), 0);
  gate.open();
  QTRY_COMPARE(firstDone.size(), 1);
  QVERIFY(!first.isVisible());
}

void WizardPageTest::destroyingWaitsForRunningWorker() {
  auto* page = new TestPage;
  GatedWorker* worker = page->worker;
  const int ended = g_runsEnded;
  worker->start();
  page->show();
  page->close();  // put off: the run goes on
  bool runningAtDestruction = false;
  std::thread opener;
  page->onDestroy = [&] {
    runningAtDestruction = worker->isRunning();
    // Opened from elsewhere, later than the page's destruction began.
    opener = std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      g_gate.release();
    });
  };
  // A running QThread destroyed would end the process; the page waits instead.
  delete page;
  QCOMPARE(g_runsEnded.load(), ended + 1);
  opener.join();
  QVERIFY(runningAtDestruction);
}

QTEST_MAIN(WizardPageTest)
#include "tst_wizard_page.moc"
