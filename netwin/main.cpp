// SPDX-License-Identifier: BSD-3-Clause
// ravlink-network: the powerline network behind an adapter, as a map with the
// rates of every link, the rates over time and the tone maps.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "capture_check.h"
#include "client/api.h"
#include "command_line.h"
#include "mainwindow.h"
#include "netview/netview.h"
#include "netview_source.h"

namespace {

// Holds the three options. main builds one set for answerWithoutDisplay's parser and another for
// the real parse, and both pass through describe, so the two option lists stay the same.
struct Options {
  QCommandLineOption adapter{
      QStringLiteral("adapter"),
      QStringLiteral("The adapter by name, MAC address or index (default: the first)."),
      QStringLiteral("A")};
  QCommandLineOption interval{
      QStringLiteral("interval"),
      QStringLiteral("Seconds between two readings of the rates (default 2)."),
      QStringLiteral("S")};
  QCommandLineOption snapshot{
      QStringLiteral("snapshot"),
      QStringLiteral("Gathers the network, reads the rates a few times and a tone map, saves "
                     "map.png, matrix.png, rates.png and tonemap.png into DIR and quits; exit status 0 "
                     "when the map and the rates were saved, 1 when no station answered or a "
                     "file could not be written; 4 without the right to capture packets, 2 on a usage "
                     "error."),
      QStringLiteral("DIR")};
};

// Adds help, version and the three options to the parser. main calls it from the lambda and again
// for the parser it reads, so the options shown by --help are the ones parsed.
void describe(QCommandLineParser& parser, const Options& options) {
  parser.setApplicationDescription(QStringLiteral(
      "Shows the Powerline stations behind an Ethernet adapter: a map with the PHY rate of "
      "every link, the rates over time and the tone map of each station."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption(options.adapter);
  parser.addOption(options.interval);
  parser.addOption(options.snapshot);
}

// The library's index of the adapter named as ravctl names them; -1 with the
// reason in why when there is none.
int adapterIndex(const QString& text, QString* why) {
  // Kept in scope while FindAdapter and ListAdapters run below.
  netview::Session session;
  if (const auto a = netview::FindAdapter(text.toStdString())) return a->index;
  // With no match, every known adapter is listed as "name (mac)" for the reason. With none at all,
  // the reason ends in "none".
  QStringList known;
  for (const netview::Adapter& a : netview::ListAdapters())
    known << QStringLiteral("%1 (%2)").arg(QString::fromStdString(a.name),
                                           QString::fromStdString(a.mac));
  *why =
      QStringLiteral("No adapter %1; the adapters are: %2.")
          .arg(text, known.isEmpty() ? QStringLiteral("none") : known.join(QStringLiteral(", ")));
  // main treats any negative index as failure and exits with the usage status.
  return -1;
}

// --snapshot: lets the window gather and read the rates a few times, asks for
// one tone map, then saves the three views with the window's own export and
// quits the event loop with the exit status.
class Snapshot : public QObject {
 public:
  // Starts the clock at construction, so the 60 s gather limit counts from here, after main has
  // called window.start. It then checks progress every 200 ms.
  Snapshot(netwin::MainWindow* window, const QString& dir) : window_(window), dir_(dir) {
    clock_.start();
    connect(&timer_, &QTimer::timeout, this, &Snapshot::step);
    timer_.start(200);
  }

 private:
  // The gather and the rate readings must all come in within kGatherMs. The tone map gets
  // kToneMapMs more, counted from when it was asked for.
  static constexpr int kRefreshes = 4;        // the discovery and three readings of the rates
  static constexpr qint64 kGatherMs = 60000;  // for all of them
  static constexpr qint64 kToneMapMs = 15000;

  // Runs in two phases. Until a tone station is picked, it waits for kRefreshes refreshes with at
  // least one station known, or fails after kGatherMs. Once one is picked, it finishes when the
  // tone map arrives or kToneMapMs after asking, whichever comes first.
  void step() {
    const netwin::NetModel* model = window_->model();
    if (toneStation_.isEmpty()) {
      if (window_->refreshCount() >= kRefreshes && !model->stations().isEmpty()) {
        toneStation_ = pickToneStation();
        toneAsked_ = clock_.elapsed();
        window_->toneChart()->showStation(toneStation_);
        window_->requestToneMap(toneStation_);
      } else if (clock_.elapsed() > kGatherMs) {
        finish(model->stations().isEmpty()
                   ? QStringLiteral("no station answered: ") + model->statusText()
                   : QStringLiteral("the rates were not read in time"));
      }
      return;
    }
    // A missing tone map after the wait still counts as success here; finish only skips
    // tonemap.png.
    if (model->hasToneMap(toneStation_) || clock_.elapsed() - toneAsked_ > kToneMapMs) finish({});
  }

  // Picks an answering remote station first, then any answering station, then the first listed.
  // step calls this only when stations is not empty, so first() has an entry.
  QString pickToneStation() const {
    const QVector<netwin::StationInfo>& stations = window_->model()->stations();
    for (const netwin::StationInfo& s : stations)
      if (s.answering && s.role == netwin::Role::Remote) return s.mac;
    for (const netwin::StationInfo& s : stations)
      if (s.answering) return s.mac;
    return stations.first().mac;
  }

  void finish(const QString& failure) {
    // Stopped first so no later timeout calls step, and through it finish, a second time.
    timer_.stop();
    const netwin::NetModel* model = window_->model();
    if (!failure.isEmpty()) {
      std::fprintf(stderr, "ravlink-network: nothing saved: %s\n", qPrintable(failure));
      QCoreApplication::exit(1);
      return;
    }
    std::printf("ravlink-network: %d stations, %d links behind %s\n",
                static_cast<int>(model->stations().size()), static_cast<int>(model->links().size()),
                qPrintable(model->adapter()));
    // Only a file that could not be written sets status 1. A missing tone map is reported but
    // leaves the status at 0, as the help text for --snapshot says.
    int status = 0;
    const struct {
      netwin::MainWindow::View view;
      const char* file;
    } views[] = {{netwin::MainWindow::View::Map, "map.png"},
                 {netwin::MainWindow::View::Matrix, "matrix.png"},
                 {netwin::MainWindow::View::Rates, "rates.png"},
                 {netwin::MainWindow::View::ToneMap, "tonemap.png"}};
    for (const auto& v : views) {
      // Each file goes directly into DIR, which main has already created.
      const QString path = QDir(dir_).filePath(QLatin1String(v.file));
      if (v.view == netwin::MainWindow::View::ToneMap && !model->hasToneMap(toneStation_)) {
        std::fprintf(stderr, "ravlink-network: no tone map of %s: %s\n", qPrintable(toneStation_),
                     qPrintable(model->statusText()));
        continue;
      }
      if (window_->exportPng(v.view, path)) {
        std::printf("ravlink-network: saved %s\n", qPrintable(path));
      } else {
        std::fprintf(stderr, "ravlink-network: could not write %s\n", qPrintable(path));
        status = 1;
      }
    }
    // Ends app.exec() in main, which returns this status as the exit code.
    QCoreApplication::exit(status);
  }

  netwin::MainWindow* window_;
  QString dir_;
  QTimer timer_;
  QElapsedTimer clock_;
  QString toneStation_;
  qint64 toneAsked_ = 0;
};

}  // namespace

// The real API is set before anything else runs. answerWithoutDisplay receives the same option set
// through the lambda.
int main(int argc, char* argv[]) {
  client::setApi(client::realApi());
  answerWithoutDisplay(argc, argv, QStringLiteral(RAVLINK_VERSION), [](QCommandLineParser& parser) {
    Options options;
    describe(parser, options);
  });
  QApplication app(argc, argv);
  QCoreApplication::setApplicationVersion(QStringLiteral(RAVLINK_VERSION));

  QCommandLineParser parser;
  Options options;
  describe(parser, options);
  processCommandLine(parser, QCoreApplication::arguments());
  // Decides whether problems are printed to stderr only, or also shown in a message box.
  const bool snapshot = parser.isSet(options.snapshot);

  // The same check and words as the upgrade wizard.
  if (!canCapturePackets()) {
    const QString text = captureRefusedMessage();
    if (snapshot)
      std::fprintf(stderr, "ravlink-network: %s\n", qPrintable(text));
    else
      QMessageBox::warning(nullptr, QStringLiteral("Attention"), text, QMessageBox::Ok);
    // The exit status that the help text gives for a missing right to capture packets.
    return kNoCaptureRightsStatus;
  }

  // -1 lets the window pick the adapter. onGathered later adopts the index that the gather
  // reports.
  int adapter = -1;
  if (parser.isSet(options.adapter)) {
    QString why;
    adapter = adapterIndex(parser.value(options.adapter), &why);
    if (adapter < 0) {
      std::fprintf(stderr, "ravlink-network: %s\n", qPrintable(why));
      if (!snapshot)
        QMessageBox::warning(nullptr, QStringLiteral("Attention"), why, QMessageBox::Ok);
      // Usage error status, as documented in the --snapshot help.
      return 2;
    }
  }

  QString snapshotDir;
  if (snapshot) {
    snapshotDir = parser.value(options.snapshot);
    // mkpath also creates missing parent folders. A failure exits with status 1 before any window
    // is built.
    if (!QDir().mkpath(snapshotDir)) {
      std::fprintf(stderr, "ravlink-network: cannot create %s\n", qPrintable(snapshotDir));
      return 1;
    }
  }

  netwin::MainWindow window(netwin::makeNetviewSource());
  // setIntervalSeconds rounds down to a listed choice, so --interval 7 gives 5 s. Text that toInt
  // cannot read gives 0, which falls back to the first choice, 1 s. Snapshots read every second
  // unless told otherwise.
  if (parser.isSet(options.interval))
    window.setIntervalSeconds(parser.value(options.interval).toInt());
  else if (snapshot)
    window.setIntervalSeconds(1);
  window.show();
  window.start(adapter);
  std::unique_ptr<Snapshot> shot;
  // Declared after window, so the snapshot is destroyed first when main returns.
  if (snapshot) shot = std::make_unique<Snapshot>(&window, snapshotDir);
  return app.exec();
}
