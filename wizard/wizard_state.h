// SPDX-License-Identifier: BSD-3-Clause
// Process-wide state of the wizard and the few seams tests replace.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <functional>

#include "devices.h"
#include "outcome.h"
#include "preflight.h"

// The page flow never lets a scan and an upgrade run together; the lock
// keeps the hand-over between the worker threads visible to the sanitizer.
QList<Devices> selectedDevicesCopy();
void setSelectedDevices(const QList<Devices>& list);

void setAdapterMacByDevice(const QString& stationMac, const QString& adapterMac);
bool adapterMacByDeviceIsEmpty();
// Empty text when the station has no entry.
QString adapterMacByDeviceValue(const QString& stationMac, bool* found);

void setUpgradeResult(const QString& stationMac, bool ok);
// 0 no entry, 1 false, 2 true
int upgradeResultOf(const QString& stationMac);
QMap<QString, bool> upgradeResultsCopy();

// Why a station failed, in words a person can act on; empty for success.
void setUpgradeDetail(const QString& stationMac, const QString& detail);
QMap<QString, QString> upgradeDetailsCopy();

// What a station that succeeded should still say, such as "up to date".
void setUpgradeNote(const QString& stationMac, const QString& note);
QMap<QString, QString> upgradeNotesCopy();

void appendSummaryDevice(const Devices& d);
QList<Devices> summaryDevicesCopy();

// Folder of the firmware packages ("--package-root", default the user's
// download folder, or its "ravlink" folder when the archives are there).
QString packageRoot();
void setPackageRoot(const QString& root);

// Stations flashed again although they already run the package's version:
// every station with --force, or those ticked on the list page.
void setForceAll(bool all);
void setForcedStations(const QList<QString>& macs);
bool isForced(const QString& stationMac);

// The plans of the last scan's stations by MAC, made on the scan thread.
void setScanPlans(const QMap<QString, preflight::Plan>& plans);
// The station's plan from the last scan, or false when there is none.
bool scanPlanOf(const QString& stationMac, preflight::Plan* plan);

// The stations ticked on the list page; until the page hands a choice
// over, every station is chosen.
void setChosenStations(const QList<QString>& macs);
bool isChosen(const QString& stationMac);

// What became of each station, for the summary and the report.
void setUpgradeOutcome(const QString& stationMac, const outcome::Station& result);
QMap<QString, outcome::Station> upgradeOutcomesCopy();

// Bytes per second of the last firmware transfer; 0 before one was measured.
void setMeasuredBytesPerSecond(double rate);
double measuredBytesPerSecond();
// The speed the last scan's answers suggest, for the estimate before any
// transfer was measured; 0 when the scan could not tell.
void setScanBytesPerSecond(double rate);
double scanBytesPerSecond();

// Clears results and lists between tests.
void resetWizardState();

struct WizardHooks {
  // Shows the scan's "Attention" warning (no adapter, or no capture rights);
  // called on the scan thread.
  std::function<void()> noInterfaceWarning;
  // Delay between Refresh and the new scan.
  int refreshDelayMs = 1000;
};
WizardHooks& wizardHooks();

// The default "Attention" warning: a message box shown by the GUI thread
// while the calling worker waits for it to be dismissed.
void showNoInterfaceWarning();
// Its text: which of the two it is, no adapter or no right to capture.
QString noInterfaceText();
