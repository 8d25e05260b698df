// SPDX-License-Identifier: BSD-3-Clause
// The single-instance guard: a live instance refuses a second one; a
// crashed one does not block later starts.
#include <QCoreApplication>
#include <QSharedMemory>
#include <QtTest>
#include <sys/wait.h>
#include <unistd.h>

#include "single_instance.h"

class SingleInstanceTest : public QObject {
  Q_OBJECT
 private slots:
  void secondInstanceRefusedWhileFirstLives();
  void crashedInstanceDoesNotBlock();

 private:
  // Keys of their own, so a wizard running on the machine is not disturbed.
  const QString sem = QStringLiteral("ravlink-test-a-%1").arg(QCoreApplication::applicationPid());
  const QString seg = QStringLiteral("ravlink-test-b-%1").arg(QCoreApplication::applicationPid());
};

void SingleInstanceTest::secondInstanceRefusedWhileFirstLives() {
  auto* first = new SingleInstanceGuard(sem, seg);
  QVERIFY(first->tryAcquire());
  {
    SingleInstanceGuard second(sem, seg);
    QVERIFY(!second.tryAcquire());
  }
  // The refused attempt must not have removed the first one's segment.
  {
    SingleInstanceGuard third(sem, seg);
    QVERIFY(!third.tryAcquire());
  }
  delete first;
  SingleInstanceGuard later(sem, seg);
  QVERIFY(later.tryAcquire());
}

void SingleInstanceTest::crashedInstanceDoesNotBlock() {
  const pid_t child = fork();
  if (child == 0) {
    // Dies holding the segment: no destructor runs.
    QSharedMemory held(seg);
    _exit(held.create(1) ? 0 : 1);
  }
  QVERIFY(child > 0);
  int status = 0;
  QCOMPARE(waitpid(child, &status, 0), child);
  QVERIFY(WIFEXITED(status));
  QCOMPARE(WEXITSTATUS(status), 0);
  {
    // The stale segment is really there: a plain create fails (and, unlike
    // an attach, leaves it in place).
    QSharedMemory probe(seg);
    QVERIFY(!probe.create(1));
    QCOMPARE(probe.error(), QSharedMemory::AlreadyExists);
  }
  SingleInstanceGuard guard(sem, seg);
  QVERIFY(guard.tryAcquire());
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
