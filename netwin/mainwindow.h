// SPDX-License-Identifier: BSD-3-Clause
// The ravlink-network window: the map, the live rates and the tone maps of
// the stations behind one adapter, refreshed at the chosen interval. Every
// library call goes through the worker; this class only reacts to results.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <memory>

#include "charts.h"
#include "mapview.h"
#include "netmodel.h"
#include "networker.h"
#include "ratematrix.h"

class QAction;
class QComboBox;
class QLabel;
class QTabWidget;

namespace netwin {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  enum class View { Map, Rates, ToneMap, Matrix };
  // A full discovery every this many refreshes; in between only the rates.
  static constexpr int kGatherEvery = 5;

  explicit MainWindow(std::unique_ptr<NetSource> source, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Lists the adapters and gathers the network behind the chosen one.
  // adapterIndex: the library's adapter index; -1 the first adapter.
  void start(int adapterIndex = -1);
  // Shows the stations behind another adapter instead.
  void chooseAdapter(int index);
  void setIntervalSeconds(int seconds);
  int intervalSeconds() const;
  void setPaused(bool paused);
  bool isPaused() const;

  NetModel* model() { return &model_; }
  MapView* mapView() { return map_; }
  RateMatrix* rateMatrix() { return matrix_; }
  RateChart* rateChart() { return rates_; }
  ToneChart* toneChart() { return tone_; }
  // Results of refreshes handled so far (discoveries and polls).
  int refreshCount() const { return refreshes_; }

  void showView(View view);
  // Saves the view as PNG; false with the status line saying why.
  bool exportPng(View view, const QString& path);
  void requestToneMap(const QString& mac, const QString& peer = QString());

  // The station actions once confirmed; each refuses an unusable input with
  // the reason on the status line.
  bool renameStation(const QString& mac, const QString& name);
  bool setStationLed(const QString& mac, bool on);
  bool setNetworkPassword(const QStringList& macs, const QString& password);
  bool factoryResetStation(const QString& mac);
  // Changes nothing: says on the status line whether the station uses it.
  bool checkStationPassword(const QString& mac, bool network, const QString& password);
  bool identifyStation(const QString& mac, int seconds = kIdentifySeconds);
  // How long Identify blinks a station's LED.
  static constexpr int kIdentifySeconds = 10;

 private:
  void buildUi();
  void tick();
  void gather();
  void onAdapters(const QVector<Adapter>& adapters);
  // Whether the result arriving is to be dropped (then the next refresh starts).
  bool dropped();
  void onGathered(const NetworkInfo& network);
  void onPolled(const QVector<LinkInfo>& links, const QStringList& notAnswering);
  void onToneMap(const ToneMapInfo& map, const QString& error);
  void onActionDone(const QString& what, bool ok, const QString& message);
  void stationMenu(const QString& mac, const QPoint& globalPos);
  void updateStationChoices();
  void exportCurrent();
  double now() const;
  // The status line: text, with the pending note in front.
  void say(const QString& text, bool failure);
  void note(const QString& text, bool failure);
  // Dialog-driven actions on a station.
  void askRename(const QString& mac);
  void askLed(const QString& mac, bool on);
  void askLedOn(const QString& mac);
  void askLedOff(const QString& mac);
  void askPassword(const QString& mac);
  void askFactoryReset(const QString& mac);
  void askCheckPassword(const QString& mac);
  void identifySelected(const QString& mac);

  NetModel model_;
  std::unique_ptr<NetWorker> worker_;
  MapView* map_ = nullptr;
  RateMatrix* matrix_ = nullptr;
  RateChart* rates_ = nullptr;
  ToneChart* tone_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QComboBox* adapterBox_ = nullptr;
  QComboBox* intervalBox_ = nullptr;
  QComboBox* toneStation_ = nullptr;
  QComboBox* tonePeer_ = nullptr;
  QAction* pause_ = nullptr;
  QLabel* status_ = nullptr;
  QTimer timer_;
  QElapsedTimer clock_;
  int adapter_ = -1;
  bool busy_ = false;      // a discovery or poll is on its way
  bool dropNext_ = false;  // ... and is of an adapter no longer shown
  bool gatherNext_ = true;
  int sinceGather_ = 0;
  int refreshes_ = 0;
  int actionsPending_ = 0;
  // The outcome of the person's last request (a change, a tone map), kept in
  // front of the next refresh's summary so that it is not lost at once.
  QString note_;
  bool noteFailure_ = false;
};

}  // namespace netwin
