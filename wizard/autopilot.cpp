// SPDX-License-Identifier: BSD-3-Clause
#include "autopilot.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

#include "outcome.h"
#include "preflight.h"
#include "report.h"
#include "wizard_state.h"

namespace {

// Flattens the tree's top-level items into rows of column texts, one string per column. Child
// items are not visited, and a null tree gives an empty list.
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

// m_out only receives the tables printed by finishWith and finishAtList. Headlines, next steps and
// the no-station notice always go to stderr.
AutoPilot::AutoPilot(std::FILE* out, QObject* parent) : QObject(parent), m_out(out) {}

// Pages and buttons are recognized only by object name, so this filter must be installed where it
// sees the Show events of those windows and the EnabledChange events of their buttons. It never
// consumes an event.
bool AutoPilot::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    const QString name = watched->objectName();
    auto* widget = static_cast<QWidget*>(watched);
    // The upgrade page is driven by pressing its Next once the page is shown. If the page has no
    // such child, pressWhenReady receives null and does nothing.
    if (name == QLatin1String("upgradeTool"))
      pressWhenReady(widget->findChild<QPushButton*>(QStringLiteral("m_upNextBtn")));
    else if (name == QLatin1String("summaryDlg"))
      finishAtSummary(widget);
  } else if (event->type() == QEvent::EnabledChange) {
    // EnabledChange arrives on disabling as well as enabling, so only a button that is now enabled
    // is acted on.
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button != nullptr && button->isEnabled()) {
      const QString name = button->objectName();
      // In check-only mode, the list page's Next turning on ends the program at the list instead
      // of being pressed.
      if (name == QLatin1String("m_listNextBtn") && m_checkOnly) {
        finishAtList(button->window());
      } else if (name == QLatin1String("m_listNextBtn") || name == QLatin1String("m_proNextBtn")) {
        pressWhenReady(button);
      } else if (name == QLatin1String("m_listRefreshBtn")) {
        // Refresh comes back at the end of a scan; Next stays off without stations.
        QPointer<QPushButton> refresh(button);
        // Deferred one event-loop turn so Next's state is read after the current event is handled.
        // The QPointer stops the check if the page was destroyed meanwhile.
        QTimer::singleShot(0, this, [this, refresh] {
          if (refresh.isNull()) return;
          QWidget* page = refresh->window();
          auto* next = page->findChild<QPushButton*>(QStringLiteral("m_listNextBtn"));
          // Only the case where the scan ended (Refresh on again) and Next stayed off is handled
          // here. When Next is on, its own EnabledChange drives the run.
          if (next == nullptr || next->isEnabled() || !refresh->isEnabled()) return;
          // Next stays off without stations, and when none is to be upgraded.
          const auto* tree = page->findChild<QTreeWidget*>(QStringLiteral("m_inforTree"));
          // An empty list exits with NoStation. With stations listed but none scheduled,
          // check-only mode prints the list, and otherwise a summary of untouched stations is
          // printed without a run.
          if (tree == nullptr || tree->topLevelItemCount() == 0)
            noStationFound();
          else if (m_checkOnly)
            finishAtList(page);
          else
            finishWithoutRun(page);
        });
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

// The press happens on a later event-loop turn, not inside the EnabledChange handler, and not at
// all once a finisher has set m_finished.
void AutoPilot::pressWhenReady(QPushButton* button) {
  if (button == nullptr || m_finished) return;
  QPointer<QPushButton> guard(button);
  QTimer::singleShot(0, this, [this, guard] {
    // Between scheduling and now, the button may have been deleted, disabled again, or a finisher
    // may have run.
    if (guard.isNull() || !guard->isEnabled() || m_finished) return;
    // Wait until the page is on top: the scanning notice may still be closing.
    QWidget* modal = QApplication::activeModalWidget();
    // While the button is hidden or another modal widget is active, this polls again every 20 ms,
    // with no limit on the number of retries.
    if (!guard->isVisible() || (modal != nullptr && modal != guard->window())) {
      QTimer::singleShot(20, this, [this, guard] { pressWhenReady(guard.data()); });
      return;
    }
    guard->click();
  });
}

// The summary is read one event-loop turn after its Show event. The QPointer stops the read if the
// dialog has gone away by then.
void AutoPilot::finishAtSummary(QWidget* summary) {
  QPointer<QWidget> guard(summary);
  QTimer::singleShot(0, this, [this, guard] {
    if (guard.isNull()) return;
    const auto* tree = guard->findChild<QTreeWidget*>(QStringLiteral("m_staTreeWdt"));
    const QList<QStringList> rows = treeRows(tree);
    QList<outcome::Kind> kinds;
    // Each row's outcome kind is read from the Qt::UserRole data of the status column, where it
    // must have been stored as an int.
    for (int i = 0; tree != nullptr && i < tree->topLevelItemCount(); ++i)
      kinds.append(outcome::Kind(tree->topLevelItem(i)->data(report::kSumStatus, Qt::UserRole).toInt()));
    finishWith(rows, kinds);
    // Set before Finish is clicked, so pressWhenReady ignores any Next that turns on from here.
    // Unlike the other finishers, this one does not call exit itself.
    m_finished = true;
    if (auto* finish = guard->findChild<QPushButton*>(QStringLiteral("m_staFinishBtn")))
      finish->click();
  });
}

// The status is AllUpgraded only when there is at least one kind and every kind is a success. For
// example, {success, failure} gives SomeFailed, and an empty list also gives SomeFailed.
void AutoPilot::finishWith(const QList<QStringList>& rows, const QList<outcome::Kind>& kinds) {
  bool allFine = !kinds.isEmpty();
  for (outcome::Kind k : kinds) allFine = allFine && outcome::isSuccess(k);
  m_status = allFine ? AllUpgraded : SomeFailed;
  // The table is written to m_out and flushed before the stderr lines, so a script reading the
  // table gets it whole even if the program exits right after.
  std::fputs(report::formatSummary(rows).toLocal8Bit().constData(), m_out);
  std::fflush(m_out);
  // The headline and what to do next, beside the table (which scripts read).
  const QString next = outcome::nextStep(kinds);
  std::fprintf(stderr, "%s\n", qPrintable(outcome::headline(kinds)));
  if (!next.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(next));
}

void AutoPilot::finishWithoutRun(QWidget* list) {
  if (m_finished) return;
  // Nothing to upgrade: the summary the run would have shown, without a run.
  QList<QStringList> rows;
  QList<outcome::Kind> kinds;
  QSet<QString> shown;
  // Rows come from the scan's selection, de-duplicated by MAC in the same way the list page shows
  // each station once.
  for (const Devices& d : selectedDevicesCopy()) {
    if (shown.contains(d.macAddress)) continue;
    shown.insert(d.macAddress);
    preflight::Plan plan;
    // A station the scan did not plan is given the reason "not planned".
    if (!scanPlanOf(d.macAddress, &plan)) plan.reason = QStringLiteral("not planned");
    // Every station is reported as untouched. The reason is empty when its plan was fine, and
    // otherwise it is the plan's reason.
    const outcome::Station s = outcome::untouched(plan.upToDate, plan.ok ? QString() : plan.reason);
    kinds.append(s.kind);
    rows.append({d.modelName, d.macAddress, d.firmwareVersion, outcome::statusText(s),
                 plan.upToDate ? QStringLiteral("up to date") : s.reason});
  }
  finishWith(rows, kinds);
  m_finished = true;
  Q_UNUSED(list);
  // Leaves the event loop with the status that finishWith just computed.
  QCoreApplication::exit(m_status);
}

// The m_finished guard makes repeated calls harmless. The exit status is 2, matching NoStation.
void AutoPilot::noStationFound() {
  if (m_finished) return;
  m_finished = true;
  m_status = NoStation;
  std::fputs("upgrade_utility: no station found\n", stderr);
  QCoreApplication::exit(NoStation);
}

// The m_finished check inside the lambda catches another finisher that ran between scheduling and
// this turn.
void AutoPilot::finishAtList(QWidget* list) {
  if (m_finished) return;
  QPointer<QWidget> guard(list);
  QTimer::singleShot(0, this, [this, guard] {
    if (guard.isNull() || m_finished) return;
    const QList<QStringList> rows =
        treeRows(guard->findChild<QTreeWidget*>(QStringLiteral("m_inforTree")));
    bool allPlanned = true;
    for (const QStringList& row : rows)
      allPlanned = allPlanned && !row.value(report::kListUpgrade).startsWith(QLatin1String("skipped"));
    std::fputs(report::formatTable(report::listHeader(), rows).toLocal8Bit().constData(), m_out);
    std::fflush(m_out);
    m_finished = true;
    m_status = allPlanned ? AllUpgraded : SomeFailed;
    QCoreApplication::exit(m_status);
  });
}
