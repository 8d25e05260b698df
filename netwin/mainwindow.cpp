// SPDX-License-Identifier: BSD-3-Clause
#include "mainwindow.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTime>
#include <QToolBar>
#include <QVBoxLayout>

#include "stationactions.h"

namespace netwin {

namespace {

// The refresh periods offered, in seconds, in rising order. setIntervalSeconds depends on that
// order when it rounds down.
const int kIntervals[] = {1, 2, 5, 10, 30, 60};

}  // namespace

MainWindow::MainWindow(std::unique_ptr<NetSource> source, QWidget* parent)
    : QMainWindow(parent), worker_(std::make_unique<NetWorker>(std::move(source))) {
  // The clock gives the time stamps from now(). buildUi must run before the connects below,
  // because the status lambda uses status_.
  clock_.start();
  buildUi();
  connect(worker_.get(), &NetWorker::adaptersListed, this, &MainWindow::onAdapters);
  connect(worker_.get(), &NetWorker::gathered, this, &MainWindow::onGathered);
  connect(worker_.get(), &NetWorker::polled, this, &MainWindow::onPolled);
  connect(worker_.get(), &NetWorker::toneMapRead, this, &MainWindow::onToneMap);
  connect(worker_.get(), &NetWorker::actionDone, this, &MainWindow::onActionDone);
  connect(&timer_, &QTimer::timeout, this, &MainWindow::tick);
  // The status bar text turns red whenever the model flags its status as a failure.
  connect(&model_, &NetModel::statusChanged, this, [this] {
    status_->setText(model_.statusText());
    status_->setStyleSheet(model_.statusIsFailure() ? QStringLiteral("color: #B00000") : QString());
  });
  // Each change in the network refills the two station boxes of the tone map page.
  connect(&model_, &NetModel::networkChanged, this, &MainWindow::updateStationChoices);
}

MainWindow::~MainWindow() {
  // Stopped first so no tick starts a new worker call during teardown. The worker is reset
  // explicitly so it goes before the model member does.
  timer_.stop();
  // Waits for the call in progress before the model goes.
  worker_.reset();
}

void MainWindow::buildUi() {
  setWindowTitle(QStringLiteral("Powerline network"));
  resize(1100, 760);

  auto* bar = addToolBar(QStringLiteral("Refresh"));
  bar->setMovable(false);
  bar->addWidget(new QLabel(QStringLiteral(" Adapter: ")));
  adapterBox_ = new QComboBox;
  adapterBox_->setMinimumContentsLength(24);
  bar->addWidget(adapterBox_);
  // activated fires only on a user's choice, so refilling the box in onAdapters does not switch
  // adapters.
  connect(adapterBox_, QOverload<int>::of(&QComboBox::activated), this,
          [this](int row) { chooseAdapter(adapterBox_->itemData(row).toInt()); });
  bar->addSeparator();
  QAction* refresh = bar->addAction(QStringLiteral("Refresh now"));
  // Forces a discovery. If a refresh is still running, tick returns at once and the flag waits for
  // the next tick.
  connect(refresh, &QAction::triggered, this, [this] {
    gatherNext_ = true;
    tick();
  });
  bar->addWidget(new QLabel(QStringLiteral(" every ")));
  intervalBox_ = new QComboBox;
  for (int s : kIntervals) intervalBox_->addItem(QStringLiteral("%1 s").arg(s), s);
  // Row 1 is 2 s, the default named in the --interval help.
  intervalBox_->setCurrentIndex(1);
  bar->addWidget(intervalBox_);
  // currentIndexChanged also fires for setIntervalSeconds, so a change made in code retimes the
  // timer as well.
  connect(intervalBox_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { timer_.setInterval(intervalSeconds() * 1000); });
  pause_ = bar->addAction(QStringLiteral("Pause"));
  pause_->setCheckable(true);
  // Pause only changes the status text here. tick itself skips readings while the action is
  // checked.
  connect(pause_, &QAction::toggled, this, [this](bool on) {
    model_.setStatus(on ? QStringLiteral("Paused: the rates are not read until Pause is "
                                         "released.")
                        : QStringLiteral("Reading the rates every %1 s.").arg(intervalSeconds()));
  });
  bar->addSeparator();
  QAction* exportAction = bar->addAction(QStringLiteral("Export PNG…"));
  connect(exportAction, &QAction::triggered, this, &MainWindow::exportCurrent);

  tabs_ = new QTabWidget;
  map_ = new MapView(&model_);
  connect(map_, &MapView::stationMenuRequested, this, &MainWindow::stationMenu);
  matrix_ = new RateMatrix(&model_);
  auto* matrixScroll = new QScrollArea;
  matrixScroll->setWidget(matrix_);
  matrixScroll->setBackgroundRole(QPalette::Base);
  // The map and every pair's rates side by side: a choice in one is
  // highlighted in the other.
  auto* split = new QSplitter(Qt::Horizontal);
  split->addWidget(map_);
  split->addWidget(matrixScroll);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  tabs_->addTab(split, QStringLiteral("Network map"));
  rates_ = new RateChart(&model_);
  tabs_->addTab(rates_, QStringLiteral("Rates over time"));
  // A station picked on the map highlights its row in the matrix, and a station picked in the
  // matrix selects it on the map. A pair picked in the matrix is highlighted on the map and added
  // to the rate chart.
  connect(map_, &MapView::stationSelected, matrix_, &RateMatrix::highlightStation);
  connect(matrix_, &RateMatrix::stationChosen, map_, &MapView::selectStation);
  connect(matrix_, &RateMatrix::pairChosen, this, [this](const QString& from, const QString& to) {
    map_->highlightPair(from, to);
    rates_->showPair(from, to);
  });

  auto* tonePage = new QWidget;
  auto* toneLayout = new QVBoxLayout(tonePage);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Station:")));
  toneStation_ = new QComboBox;
  toneStation_->setMinimumContentsLength(30);
  row->addWidget(toneStation_);
  row->addWidget(new QLabel(QStringLiteral("towards:")));
  tonePeer_ = new QComboBox;
  tonePeer_->setMinimumContentsLength(30);
  row->addWidget(tonePeer_);
  auto* read = new QPushButton(QStringLiteral("Read tone map"));
  row->addWidget(read);
  row->addStretch();
  toneLayout->addLayout(row);
  tone_ = new ToneChart(&model_);
  toneLayout->addWidget(tone_, 1);
  tabs_->addTab(tonePage, QStringLiteral("Tone map"));
  connect(read, &QPushButton::clicked, this, [this] {
    // The "(default tone map)" peer entry carries an empty string as its data.
    requestToneMap(toneStation_->currentData().toString(), tonePeer_->currentData().toString());
  });
  // Draws whatever the model already holds, and reads from the station only when it holds no tone
  // map for it.
  connect(toneStation_, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    const QString mac = toneStation_->currentData().toString();
    tone_->showStation(mac);
    if (!mac.isEmpty() && !model_.hasToneMap(mac)) requestToneMap(mac);
  });
  setCentralWidget(tabs_);

  QMenu* station = menuBar()->addMenu(QStringLiteral("&Station"));
  // Turns a member taking a MAC into a slot that acts on the station selected on the map. With
  // nothing selected, it sets a failure status and does nothing else.
  auto onSelected = [this](void (MainWindow::*what)(const QString&)) {
    return [this, what] {
      const QString mac = map_->selectedStation();
      if (mac.isEmpty())
        model_.setStatus(QStringLiteral("Select a station on the map first."), true);
      else
        (this->*what)(mac);
    };
  };
  connect(station->addAction(QStringLiteral("Rename…")), &QAction::triggered, this,
          onSelected(&MainWindow::askRename));
  connect(station->addAction(QStringLiteral("LED on")), &QAction::triggered, this,
          onSelected(&MainWindow::askLedOn));
  connect(station->addAction(QStringLiteral("LED off")), &QAction::triggered, this,
          onSelected(&MainWindow::askLedOff));
  connect(station->addAction(QStringLiteral("Set network password…")), &QAction::triggered, this,
          onSelected(&MainWindow::askPassword));
  station->addSeparator();
  connect(station->addAction(QStringLiteral("Identify")), &QAction::triggered, this,
          onSelected(&MainWindow::identifySelected));
  connect(station->addAction(QStringLiteral("Check password…")), &QAction::triggered, this,
          onSelected(&MainWindow::askCheckPassword));
  connect(station->addAction(QStringLiteral("Factory reset…")), &QAction::triggered, this,
          onSelected(&MainWindow::askFactoryReset));

  status_ = new QLabel;
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statusBar()->addWidget(status_, 1);
}

// Seconds since the window was built: the time stamp given to the model with each reading.
double MainWindow::now() const { return clock_.elapsed() / 1000.0; }

// A pending note is shown once, in front of the next status, and then dropped. For example, "Saved
// a.png." followed by a poll shows "Saved a.png.  |  12:00:01: …". The failure flag is true if
// either part failed.
void MainWindow::say(const QString& text, bool failure) {
  if (note_.isEmpty()) {
    model_.setStatus(text, failure);
    return;
  }
  model_.setStatus(note_ + QStringLiteral("  |  ") + text, failure || noteFailure_);
  note_.clear();
  noteFailure_ = false;
}

// Shown now and kept, so that the next say call does not simply overwrite it.
void MainWindow::note(const QString& text, bool failure) {
  note_ = text;
  noteFailure_ = failure;
  model_.setStatus(text, failure);
}

// Starts the timer, asks for the adapter list, then forces a gather at once instead of waiting one
// interval.
void MainWindow::start(int adapterIndex) {
  adapter_ = adapterIndex;
  timer_.setInterval(intervalSeconds() * 1000);
  timer_.start();
  model_.setStatus(QStringLiteral("Looking for adapters…"));
  worker_->listAdapters();
  gatherNext_ = true;
  tick();
}

void MainWindow::chooseAdapter(int index) {
  // Picking the current adapter again changes nothing.
  if (index == adapter_) return;
  // The stations of the other adapter are not marked as gone: they are
  // simply not shown any more.
  adapter_ = index;
  model_.clear();
  // A refresh of the old adapter on its way is dropped when it arrives.
  dropNext_ = busy_;
  gatherNext_ = true;
  tick();
}

void MainWindow::setIntervalSeconds(int seconds) {
  // Chooses the last listed value that is not above seconds: 45 gives 30, 0 or less gives the
  // first entry (1 s).
  int best = 0;
  for (int i = 0; i < intervalBox_->count(); ++i)
    if (intervalBox_->itemData(i).toInt() <= seconds) best = i;
  intervalBox_->setCurrentIndex(best);
}

int MainWindow::intervalSeconds() const { return intervalBox_->currentData().toInt(); }

void MainWindow::setPaused(bool paused) { pause_->setChecked(paused); }

bool MainWindow::isPaused() const { return pause_->isChecked(); }

// Each call starts at most one worker call: a gather when one is forced, when no station is known,
// or every kGatherEvery ticks, and a rate poll otherwise. The worker's reply clears busy_.
void MainWindow::tick() {
  // One refresh at a time: a slow discovery is not piled up behind.
  if (busy_ || (isPaused() && !gatherNext_)) return;
  busy_ = true;
  // sinceGather_ grows only when neither of the first two conditions holds.
  if (gatherNext_ || model_.stations().isEmpty() || ++sinceGather_ >= kGatherEvery) {
    gather();
    return;
  }
  // The poll is given the known network, rebuilt from the model, together with the current
  // adapter.
  NetworkInfo network;
  network.adapter = model_.adapter();
  network.adapterMac = model_.adapterMac();
  network.adapterIndex = adapter_;
  network.stations = model_.stations();
  network.links = model_.links();
  worker_->poll(network);
}

void MainWindow::gather() {
  gatherNext_ = false;
  sinceGather_ = 0;
  // The "looking" status is set only while no station is known. A periodic rediscovery leaves the
  // last reading's text in place.
  if (model_.stations().isEmpty())
    model_.setStatus(adapter_ < 0 ? QStringLiteral("Looking for the stations…")
                                  : QStringLiteral("Looking for the stations behind adapter %1…")
                                        .arg(adapterBox_->currentText()));
  worker_->gather(adapter_);
}

// Refills the box and reselects adapter_. When adapter_ is -1 or not listed, the box keeps its
// first row.
void MainWindow::onAdapters(const QVector<Adapter>& adapters) {
  adapterBox_->clear();
  for (const Adapter& a : adapters) adapterBox_->addItem(a.label, a.index);
  const int row = adapterBox_->findData(adapter_);
  if (row >= 0) adapterBox_->setCurrentIndex(row);
  if (adapters.isEmpty())
    model_.setStatus(QStringLiteral("No Ethernet adapter found: connect the PC to a Powerline "
                                    "station and click Refresh now."),
                     true);
}

// Uses up one reply that followed an adapter change. busy_ is cleared and tick runs at once, so
// the gather for the new adapter (gatherNext_ was set) starts without waiting for the timer.
bool MainWindow::dropped() {
  if (!dropNext_) return false;
  dropNext_ = false;
  busy_ = false;
  tick();
  return true;
}

void MainWindow::onGathered(const NetworkInfo& network) {
  if (dropped()) return;
  busy_ = false;
  ++refreshes_;
  // With no adapter chosen, this is how the window learns which adapter the gather used.
  if (network.adapterIndex >= 0) adapter_ = network.adapterIndex;
  model_.setNetwork(network, now());
  // The model is updated even when the gather failed. Only an error with no station at all is
  // reported as the error; an error with stations falls through to the counts below.
  if (!network.error.isEmpty() && network.stations.isEmpty()) {
    say(QStringLiteral("%1: %2").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                                     network.error),
        true);
    return;
  }
  int quiet = 0;
  for (const StationInfo& s : model_.stations())
    if (!s.answering) ++quiet;
  const QString when = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
  if (model_.stations().isEmpty())
    say(QStringLiteral("%1: no station answers behind adapter %2.")
            .arg(when, network.adapter.isEmpty() ? QString::number(adapter_) : network.adapter),
        true);
  else if (quiet > 0)
    say(QStringLiteral("%1: %2 stations, %3 not answering (marked red); %4 links.")
            .arg(when)
            .arg(model_.stations().size())
            .arg(quiet)
            .arg(model_.links().size()),
        true);
  else
    say(QStringLiteral("%1: %2 stations, %3 links; reading the rates every %4 s.")
            .arg(when)
            .arg(model_.stations().size())
            .arg(model_.links().size())
            .arg(intervalSeconds()),
        false);
}

// Silent stations are reported and the method returns early. Otherwise it checks whether any known
// link between answering stations was left out of the reply.
void MainWindow::onPolled(const QVector<LinkInfo>& links, const QStringList& notAnswering) {
  if (dropped()) return;
  busy_ = false;
  ++refreshes_;
  model_.setRates(links, notAnswering, now());
  if (!notAnswering.isEmpty()) {
    QStringList names;
    for (const QString& mac : notAnswering) names << model_.label(mac);
    say(QStringLiteral("%1: no answer from %2 (marked red on the map).")
            .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                 names.join(QStringLiteral(", "))),
        true);
    return;
  }
  // A link between two answering stations that no longer reports may mean
  // the network has changed: a discovery tells how.
  // (gatherNext_ may already be set, after a change on the stations: that is
  // no missing link.)
  QSet<QString> reported;
  // Uses the same pairKey for both sides, so a link counts as reported whenever the reply has its
  // from and to.
  for (const LinkInfo& l : links) reported.insert(pairKey(l.from, l.to));
  bool missing = false;
  // Links that touch a silent or unknown station are expected to lack rates and do not count as
  // missing.
  for (const LinkInfo& l : model_.links()) {
    const StationInfo* a = model_.station(l.from);
    const StationInfo* b = model_.station(l.to);
    if (!reported.contains(pairKey(l.from, l.to)) && a != nullptr && b != nullptr && a->answering &&
        b->answering)
      missing = true;
  }
  // OR keeps a gather that was already requested.
  gatherNext_ = gatherNext_ || missing;
  if (missing)
    say(QStringLiteral("%1: some links did not report; looking for the stations "
                       "again.")
            .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))),
        true);
}

void MainWindow::requestToneMap(const QString& mac, const QString& peer) {
  // An empty MAC is ignored, for example when the station box is empty. An empty peer asks for the
  // default tone map.
  if (mac.isEmpty()) return;
  model_.setStatus(QStringLiteral("Reading the tone map of %1…").arg(model_.label(mac)));
  worker_->readToneMap(adapter_, mac, peer);
}

// A read with no values is treated as a failure. The failure is kept as a note, so the next
// reading's status still shows it.
void MainWindow::onToneMap(const ToneMapInfo& map, const QString& error) {
  if (!error.isEmpty() || map.values.isEmpty()) {
    note(QStringLiteral("Reading the tone map of %1 failed: %2")
             .arg(model_.label(map.mac),
                  error.isEmpty() ? QStringLiteral("the station sent no values") : error),
         true);
    return;
  }
  model_.setToneMap(map);
  model_.setStatus(QStringLiteral("Tone map of %1: %2 carriers read.")
                       .arg(model_.label(map.mac))
                       .arg(map.values.size()));
  // Clears the note so that an earlier failure is not put in front of the next status.
  note_.clear();
}

// Remembers both choices by MAC, refills both boxes and restores the choices. Row 0 is the
// fallback: the first station, or the default tone map for the peer.
void MainWindow::updateStationChoices() {
  const QString station = toneStation_->currentData().toString();
  const QString peer = tonePeer_->currentData().toString();
  toneStation_->clear();
  tonePeer_->clear();
  tonePeer_->addItem(QStringLiteral("(default tone map)"), QString());
  for (const StationInfo& s : model_.stations()) {
    const QString words = stationWords(model_.stations(), s.mac);
    toneStation_->addItem(words, s.mac);
    tonePeer_->addItem(words, s.mac);
  }
  int row = toneStation_->findData(station);
  toneStation_->setCurrentIndex(row >= 0 ? row : 0);
  row = tonePeer_->findData(peer);
  tonePeer_->setCurrentIndex(row >= 0 ? row : 0);
  // The chart switches to a station by itself only when it is showing none, so a station the user
  // chose is left alone.
  if (tone_->station().isEmpty() && toneStation_->count() > 0)
    tone_->showStation(toneStation_->currentData().toString());
}

void MainWindow::showView(View view) {
  switch (view) {
    case View::Map:
    // The map and the matrix share tab 0, inside the splitter.
    case View::Matrix:
      tabs_->setCurrentIndex(0);
      break;
    case View::Rates:
      tabs_->setCurrentIndex(1);
      break;
    case View::ToneMap:
      tabs_->setCurrentIndex(2);
      break;
  }
}

// The map and the matrix are rendered directly. The rates and the tone map are grabbed from their
// widgets, so their tab is shown first. The result is kept as a note either way.
bool MainWindow::exportPng(View view, const QString& path) {
  QImage image;
  if (view == View::Map) {
    image = map_->render();
  } else if (view == View::Matrix) {
    image = matrix_->render();
  } else {
    showView(view);
    QWidget* w = view == View::Rates ? static_cast<QWidget*>(rates_) : tone_;
    image = w->grab().toImage();
  }
  // A null image counts as a failed write.
  if (image.isNull() || !image.save(path, "PNG")) {
    note(QStringLiteral("Could not write %1.").arg(path), true);
    return false;
  }
  note(QStringLiteral("Saved %1.").arg(path), false);
  return true;
}

void MainWindow::exportCurrent() {
  // Tab 0 is always exported as the map; the matrix is exported only through exportPng. For the
  // tone map, the suggested name drops the colons of the MAC, so aa:bb:cc gives
  // tonemap-aabbcc.png.
  const View view = tabs_->currentIndex() == 0   ? View::Map
                    : tabs_->currentIndex() == 1 ? View::Rates
                                                 : View::ToneMap;
  QString suggested = view == View::Map ? QStringLiteral("network-map.png")
                      : view == View::Rates
                          ? QStringLiteral("network-rates.png")
                          : QStringLiteral("tonemap-%1.png")
                                .arg(QString(tone_->station()).remove(QLatin1Char(':')));
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export PNG"), suggested,
                                                    QStringLiteral("PNG images (*.png)"));
  if (!path.isEmpty()) exportPng(view, path);
}

// Returns true once the request is sent. The result comes later in onActionDone. The name is
// checked here even when askRename has already checked it.
bool MainWindow::renameStation(const QString& mac, const QString& name) {
  const QString problem = nameProblem(name);
  if (!problem.isEmpty()) {
    model_.setStatus(problem, true);
    return false;
  }
  model_.setStatus(QStringLiteral("Renaming %1 to \"%2\"…").arg(model_.label(mac), name));
  // One pending action for each request; onActionDone takes it off again.
  ++actionsPending_;
  worker_->rename(adapter_, mac, name);
  return true;
}

bool MainWindow::setStationLed(const QString& mac, bool on) {
  model_.setStatus(QStringLiteral("Turning the LED of %1 %2…")
                       .arg(model_.label(mac), on ? QStringLiteral("on") : QStringLiteral("off")));
  ++actionsPending_;
  worker_->setLed(adapter_, mac, on);
  return true;
}

bool MainWindow::setNetworkPassword(const QStringList& macs, const QString& password) {
  // The password is checked before the list of stations. The write order comes from
  // passwordWriteOrder, even for a list that askPassword has already ordered.
  const QString problem = passwordProblem(password);
  if (!problem.isEmpty()) {
    model_.setStatus(problem, true);
    return false;
  }
  if (macs.isEmpty()) {
    model_.setStatus(QStringLiteral("No station chosen for the new network password."), true);
    return false;
  }
  const QStringList ordered = passwordWriteOrder(model_.stations(), macs);
  model_.setStatus(
      QStringLiteral("Writing the new network password to %1 station(s)…").arg(ordered.size()));
  ++actionsPending_;
  worker_->setNetworkPassword(adapter_, ordered, password);
  return true;
}

bool MainWindow::factoryResetStation(const QString& mac) {
  model_.setStatus(QStringLiteral("Putting %1 back to its factory settings…").arg(model_.label(mac)));
  ++actionsPending_;
  worker_->factoryReset(adapter_, mac);
  return true;
}

bool MainWindow::checkStationPassword(const QString& mac, bool network, const QString& password) {
  // A network password gets the full password check; a device password only has to be non-empty.
  const QString problem = network ? passwordProblem(password)
                                  : password.isEmpty()
                                        ? QStringLiteral("The device password must not be empty.")
                                        : QString();
  if (!problem.isEmpty()) {
    model_.setStatus(problem, true);
    return false;
  }
  model_.setStatus(QStringLiteral("Checking the %1 password of %2…")
                       .arg(network ? QStringLiteral("network") : QStringLiteral("device"),
                            model_.label(mac)));
  ++actionsPending_;
  worker_->checkPassword(adapter_, mac, network, password);
  return true;
}

bool MainWindow::identifyStation(const QString& mac, int seconds) {
  model_.setStatus(
      QStringLiteral("Blinking the LED of %1 for %2 s…").arg(model_.label(mac)).arg(seconds));
  ++actionsPending_;
  worker_->identify(adapter_, mac, seconds);
  return true;
}

// The outcome is kept as a note, so the gather that follows does not hide it.
void MainWindow::onActionDone(const QString& what, bool ok, const QString& message) {
  --actionsPending_;
  if (ok)
    note(message.isEmpty() ? what + QStringLiteral(": done.")
                           : what + QStringLiteral(": ") + message,
         false);
  else
    note(what + QStringLiteral(" failed: ") + message, true);
  // The map shows the stations as they are now.
  gatherNext_ = true;
  tick();
}

// The per-station actions of the Station menu, plus a tone map entry that also syncs the station
// box, switches to the tab and reads the map only when the model has none.
void MainWindow::stationMenu(const QString& mac, const QPoint& globalPos) {
  QMenu menu(this);
  menu.addSection(model_.label(mac));
  menu.addAction(QStringLiteral("Rename…"), this, [this, mac] { askRename(mac); });
  menu.addAction(QStringLiteral("LED on"), this, [this, mac] { askLed(mac, true); });
  menu.addAction(QStringLiteral("LED off"), this, [this, mac] { askLed(mac, false); });
  menu.addAction(QStringLiteral("Set network password…"), this, [this, mac] { askPassword(mac); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("Identify"), this, [this, mac] { identifySelected(mac); });
  menu.addAction(QStringLiteral("Check password…"), this, [this, mac] { askCheckPassword(mac); });
  menu.addAction(QStringLiteral("Factory reset…"), this, [this, mac] { askFactoryReset(mac); });
  menu.addSeparator();
  menu.addAction(QStringLiteral("Show tone map"), this, [this, mac] {
    const int row = toneStation_->findData(mac);
    if (row >= 0) toneStation_->setCurrentIndex(row);
    tone_->showStation(mac);
    showView(View::ToneMap);
    if (!model_.hasToneMap(mac)) requestToneMap(mac);
  });
  menu.exec(globalPos);
}

// The dialog is filled with the station's current name, when the model knows the station. The name
// is checked before confirmation, so an invalid name never reaches the question.
void MainWindow::askRename(const QString& mac) {
  const StationInfo* s = model_.station(mac);
  bool ok = false;
  QString name = QInputDialog::getText(this, QStringLiteral("Rename station"),
                                       QStringLiteral("New name of %1 (at most %2 characters):")
                                           .arg(stationWords(model_.stations(), mac))
                                           .arg(kMaxNameLength),
                                       QLineEdit::Normal, s != nullptr ? s->name : QString(), &ok);
  if (!ok) return;
  const QString problem = nameProblem(name);
  if (!problem.isEmpty()) {
    QMessageBox::warning(this, QStringLiteral("Rename station"), problem);
    model_.setStatus(problem, true);
    return;
  }
  if (QMessageBox::question(this, QStringLiteral("Rename station"),
                            renameConfirmText(model_.stations(), mac, name)) == QMessageBox::Yes)
    renameStation(mac, name);
}

void MainWindow::askLed(const QString& mac, bool on) {
  if (QMessageBox::question(this, QStringLiteral("Station LED"),
                            ledConfirmText(model_.stations(), mac, on)) == QMessageBox::Yes)
    setStationLed(mac, on);
}

void MainWindow::askLedOn(const QString& mac) { askLed(mac, true); }

void MainWindow::askLedOff(const QString& mac) { askLed(mac, false); }

void MainWindow::identifySelected(const QString& mac) { identifyStation(mac); }

// Cancel is the default button. Only an explicit click on the reset button goes ahead.
void MainWindow::askFactoryReset(const QString& mac) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Factory reset"),
                  factoryResetConfirmText(model_.stations(), mac),
                  QMessageBox::Cancel, this);
  QPushButton* reset = box.addButton(QStringLiteral("Factory reset"), QMessageBox::DestructiveRole);
  box.setDefaultButton(QMessageBox::Cancel);
  box.exec();
  if (box.clickedButton() == reset) factoryResetStation(mac);
}

void MainWindow::askCheckPassword(const QString& mac) {
  const QStringList kinds = {QStringLiteral("device password"), QStringLiteral("network password")};
  bool ok = false;
  const QString kind = QInputDialog::getItem(
      this, QStringLiteral("Check password"),
      QStringLiteral("Which password of %1 to check (nothing is changed):")
          .arg(stationWords(model_.stations(), mac)),
      kinds, 0, false, &ok);
  if (!ok) return;
  const QString password =
      QInputDialog::getText(this, QStringLiteral("Check password"),
                            QStringLiteral("The %1 to check:").arg(kind), QLineEdit::Password,
                            QString(), &ok);
  // The kind is told apart by comparing the chosen text with the second entry of kinds.
  if (ok) checkStationPassword(mac, kind == kinds[1], password);
}

void MainWindow::askPassword(const QString& mac) {
  QStringList choices = {
      QStringLiteral("this station only (%1)").arg(model_.label(mac)),
      QStringLiteral("every station on the map (%1)").arg(model_.stations().size())};
  bool ok = false;
  // Preselects row 1, every station on the map.
  const QString scope =
      QInputDialog::getItem(this, QStringLiteral("Set network password"),
                            QStringLiteral("Stations to change:"), choices, 1, false, &ok);
  if (!ok) return;
  QStringList macs;
  if (scope == choices[0]) {
    macs << mac;
  } else {
    for (const StationInfo& s : model_.stations()) macs << s.mac;
  }
  const QString password = QInputDialog::getText(
      this, QStringLiteral("Set network password"),
      QStringLiteral("New network password (1 to %1 characters):").arg(kMaxPasswordLength),
      QLineEdit::Password, QString(), &ok);
  if (!ok) return;
  const QString problem = passwordProblem(password);
  if (!problem.isEmpty()) {
    QMessageBox::warning(this, QStringLiteral("Set network password"), problem);
    model_.setStatus(problem, true);
    return;
  }
  // Ordered once here so the confirmation lists the stations in the order they will be written.
  const QStringList ordered = passwordWriteOrder(model_.stations(), macs);
  if (QMessageBox::question(this, QStringLiteral("Set network password"),
                            passwordConfirmText(model_.stations(), ordered)) == QMessageBox::Yes)
    setNetworkPassword(ordered, password);
}

}  // namespace netwin
