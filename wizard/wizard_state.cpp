// SPDX-License-Identifier: BSD-3-Clause
#include "wizard_state.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <mutex>

#include "capture_check.h"

namespace {
// One mutex guards every global below. Each accessor holds it only for its own read or write, so
// two calls such as isEmpty then value are not atomic together.
std::mutex g_lock;
// The list page's selection; the worker reads it through selectedDevicesCopy.
QList<Devices> g_selectedDevices;
// Maps a station MAC to the MAC of the adapter that saw it.
QMap<QString, QString> g_adapterMacByDevice;
QMap<QString, bool> g_upgradeResults;
QMap<QString, QString> g_upgradeDetails;
QList<Devices> g_summaryDevices;
QString g_packageRoot;
bool g_forceAll = false;
QMap<QString, preflight::Plan> g_scanPlans;
QMap<QString, QString> g_upgradeNotes;
QList<QString> g_forced;
// False until a choice is stored; until then isChosen treats every station as chosen.
bool g_choiceMade = false;
QList<QString> g_chosen;
QMap<QString, outcome::Station> g_outcomes;
// The rate from the last transfer, which the progress bar uses for estimates.
double g_bytesPerSecond = 0;
double g_scanBytesPerSecond = 0;
}  // namespace

// Returns a copy, so callers work on a snapshot that later changes cannot alter.
QList<Devices> selectedDevicesCopy() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_selectedDevices;
}

void setSelectedDevices(const QList<Devices>& list) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_selectedDevices = list;
}

void setAdapterMacByDevice(const QString& stationMac, const QString& adapterMac) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_adapterMacByDevice.insert(stationMac, adapterMac);
}

bool adapterMacByDeviceIsEmpty() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_adapterMacByDevice.isEmpty();
}

// found is always set, and the result is an empty string when the MAC is missing.
QString adapterMacByDeviceValue(const QString& stationMac, bool* found) {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto it = g_adapterMacByDevice.constFind(stationMac);
  *found = it != g_adapterMacByDevice.constEnd();
  return *found ? *it : QString();
}

void setUpgradeResult(const QString& stationMac, bool ok) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_upgradeResults.insert(stationMac, ok);
}

// Three states: 0 no result yet, 1 failed, 2 succeeded.
int upgradeResultOf(const QString& stationMac) {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto it = g_upgradeResults.constFind(stationMac);
  if (it == g_upgradeResults.constEnd()) return 0;
  return *it ? 2 : 1;
}

QMap<QString, bool> upgradeResultsCopy() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_upgradeResults;
}

void setUpgradeDetail(const QString& stationMac, const QString& detail) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_upgradeDetails.insert(stationMac, detail);
}

QMap<QString, QString> upgradeDetailsCopy() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_upgradeDetails;
}

void appendSummaryDevice(const Devices& d) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_summaryDevices.append(d);
}

QList<Devices> summaryDevicesCopy() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_summaryDevices;
}

QString packageRoot() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_packageRoot;
}

void setPackageRoot(const QString& root) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_packageRoot = root;
}

void setUpgradeNote(const QString& stationMac, const QString& note) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_upgradeNotes.insert(stationMac, note);
}

QMap<QString, QString> upgradeNotesCopy() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_upgradeNotes;
}

void setScanPlans(const QMap<QString, preflight::Plan>& plans) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_scanPlans = plans;
}

// plan is written only when an entry exists and is left untouched otherwise.
bool scanPlanOf(const QString& stationMac, preflight::Plan* plan) {
  std::lock_guard<std::mutex> hold(g_lock);
  const auto it = g_scanPlans.constFind(stationMac);
  if (it == g_scanPlans.constEnd()) return false;
  *plan = *it;
  return true;
}

void setForceAll(bool all) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_forceAll = all;
}

void setForcedStations(const QList<QString>& macs) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_forced = macs;
}

bool isForced(const QString& stationMac) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Force-all overrides the per-station list.
  return g_forceAll || g_forced.contains(stationMac);
}

// Even an empty list marks the choice as made, which then leaves no station chosen.
void setChosenStations(const QList<QString>& macs) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_choiceMade = true;
  g_chosen = macs;
}

bool isChosen(const QString& stationMac) {
  std::lock_guard<std::mutex> hold(g_lock);
  return !g_choiceMade || g_chosen.contains(stationMac);
}

void setUpgradeOutcome(const QString& stationMac, const outcome::Station& result) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_outcomes.insert(stationMac, result);
}

QMap<QString, outcome::Station> upgradeOutcomesCopy() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_outcomes;
}

void setMeasuredBytesPerSecond(double rate) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_bytesPerSecond = rate;
}

double measuredBytesPerSecond() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_bytesPerSecond;
}

void setScanBytesPerSecond(double rate) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_scanBytesPerSecond = rate;
}

double scanBytesPerSecond() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_scanBytesPerSecond;
}

// Clears all per-run state but keeps the package root and the force-all flag.
void resetWizardState() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_scanBytesPerSecond = 0;
  g_choiceMade = false;
  g_chosen.clear();
  g_outcomes.clear();
  g_bytesPerSecond = 0;
  g_forced.clear();
  g_upgradeNotes.clear();
  g_scanPlans.clear();
  g_selectedDevices.clear();
  g_adapterMacByDevice.clear();
  g_upgradeResults.clear();
  g_upgradeDetails.clear();
  g_summaryDevices.clear();
}

// Created on first call; callers may change the returned hooks in place.
WizardHooks& wizardHooks() {
  static WizardHooks hooks{showNoInterfaceWarning, 1000};
  return hooks;
}

QString noInterfaceText() {
  // When packet capture is refused, that message is shown instead of the adapter hint.
  if (!canCapturePackets())
    return captureRefusedMessage();
  return QStringLiteral(
      "No usable Ethernet adapter found.\nConnect the computer's Ethernet port to a Powerline "
      "device, make sure the port is up (cable plugged in, network enabled), then click "
      "Refresh.");
}

void showNoInterfaceWarning() {
  auto show = [] {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Attention"), noInterfaceText(),
                    QMessageBox::Ok | QMessageBox::Cancel, nullptr);
    // Passing null leaves no default button, so Enter picks neither Ok nor Cancel.
    box.setDefaultButton(static_cast<QPushButton*>(nullptr));
    box.exec();
  };
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object nothing is shown.
  if (app == nullptr) return;
  // The box always runs on the application's thread. From another thread the call blocks until the
  // box closes.
  if (QThread::currentThread() == app->thread())
    show();
  else
    QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
}
