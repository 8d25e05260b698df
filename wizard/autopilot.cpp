// SPDX-License-Identifier: BSD-3-Clause
#include "autopilot.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "report.h"

namespace {

QList<QStringList> treeRows(const QTreeWidget* tree) {
  QList<QStringList> rows;
  for (int i = 0; tree != nullptr && i < tree->topLevelItemCount(); ++i) {
    QStringList row;
    for (int c = 0; c < tree->columnCount(); ++c) row.append(tree->topLevelItem(i)->text(c));
    rows.append(row);
  }
  return rows;
}

}  // namespace

AutoPilot::AutoPilot(std::FILE* out, QObject* parent) : QObject(parent), m_out(out) {}

bool AutoPilot::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    const QString name = watched->objectName();
    auto* widget = static_cast<QWidget*>(watched);
    if (name == QLatin1String("upgradeTool"))
      pressWhenReady(widget->findChild<QPushButton*>(QStringLiteral("m_upNextBtn")));
    else if (name == QLatin1String("summaryDlg"))
      finishAtSummary(widget);
  } else if (event->type() == QEvent::EnabledChange) {
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button != nullptr && button->isEnabled()) {
      const QString name = button->objectName();
      if (name == QLatin1String("m_listNextBtn") && m_checkOnly) {
        finishAtList(button->window());
      } else if (name == QLatin1String("m_listNextBtn") || name == QLatin1String("m_proNextBtn")) {
        pressWhenReady(button);
      } else if (name == QLatin1String("m_listRefreshBtn")) {
        // Refresh comes back at the end of a scan; Next stays off without stations.
        QPointer<QPushButton> refresh(button);
        QTimer::singleShot(0, this, [this, refresh] {
          if (refresh.isNull()) return;
          auto* next = refresh->window()->findChild<QPushButton*>(QStringLiteral("m_listNextBtn"));
          if (next != nullptr && !next->isEnabled() && refresh->isEnabled()) noStationFound();
        });
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

void AutoPilot::pressWhenReady(QPushButton* button) {
  if (button == nullptr || m_finished) return;
  QPointer<QPushButton> guard(button);
  QTimer::singleShot(0, this, [this, guard] {
    if (guard.isNull() || !guard->isEnabled() || m_finished) return;
    // Wait until the page is on top: the scanning notice may still be closing.
    QWidget* modal = QApplication::activeModalWidget();
    if (!guard->isVisible() || (modal != nullptr && modal != guard->window())) {
      QTimer::singleShot(20, this, [this, guard] { pressWhenReady(guard.data()); });
      return;
    }
    guard->click();
  });
}

void AutoPilot::finishAtSummary(QWidget* summary) {
  QPointer<QWidget> guard(summary);
  QTimer::singleShot(0, this, [this, guard] {
    if (guard.isNull()) return;
    const QList<QStringList> rows =
        treeRows(guard->findChild<QTreeWidget*>(QStringLiteral("m_staTreeWdt")));
    bool allYes = true;
    for (const QStringList& row : rows) allYes = allYes && row.value(3) == QLatin1String("Yes");
    m_status = (allYes && !rows.isEmpty()) ? AllUpgraded : SomeFailed;
    std::fputs(report::formatSummary(rows).toLocal8Bit().constData(), m_out);
    std::fflush(m_out);
    m_finished = true;
    if (auto* finish = guard->findChild<QPushButton*>(QStringLiteral("m_staFinishBtn")))
      finish->click();
  });
}

void AutoPilot::noStationFound() {
  if (m_finished) return;
  m_finished = true;
  m_status = NoStation;
  std::fputs("upgrade_utility: no station found\n", stderr);
  QCoreApplication::exit(NoStation);
}

void AutoPilot::finishAtList(QWidget* list) {
  if (m_finished) return;
  QPointer<QWidget> guard(list);
  QTimer::singleShot(0, this, [this, guard] {
    if (guard.isNull() || m_finished) return;
    const QList<QStringList> rows =
        treeRows(guard->findChild<QTreeWidget*>(QStringLiteral("m_inforTree")));
    bool allPlanned = true;
    for (const QStringList& row : rows)
      allPlanned = allPlanned && !row.value(5).startsWith(QLatin1String("skipped"));
    std::fputs(report::formatTable(report::listHeader(), rows).toLocal8Bit().constData(), m_out);
    std::fflush(m_out);
    m_finished = true;
    m_status = allPlanned ? AllUpgraded : SomeFailed;
    QCoreApplication::exit(m_status);
  });
}
