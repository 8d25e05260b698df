// ravlink-network: the powerline network behind an adapter, as a map with the
// rates of every link, the rates over time and the tone maps.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include "capture_check.h"
#include "mainwindow.h"
#include "netview_source.h"

namespace {

struct Options {
  QCommandLineOption adapter{QStringLiteral("adapter"),
                             QStringLiteral("Index of the adapter (default: the first)."),
                             QStringLiteral("N")};
  QCommandLineOption interval{
      QStringLiteral("interval"),
      QStringLiteral("Seconds between two readings of the rates (default 2)."),
      QStringLiteral("S")};
};

void describe(QCommandLineParser& parser, const Options& options) {
  parser.setApplicationDescription(QStringLiteral(
      "Shows the Powerline stations behind an Ethernet adapter: a map with the PHY rate of "
      "every link, the rates over time and the tone map of each station."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption(options.adapter);
  parser.addOption(options.interval);
}

// --help and --version need no display: answered before the GUI starts.
void answerWithoutDisplay(int argc, char* argv[]) {
  bool wanted = false;
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "--") break;
    wanted = wanted || arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" ||
             arg == "-v" || arg == "--version";
  }
  if (!wanted) return;
  QCoreApplication core(argc, argv);
  QCoreApplication::setApplicationVersion(QStringLiteral(RAVLINK_VERSION));
  QCommandLineParser parser;
  Options options;
  describe(parser, options);
  parser.process(core);  // prints and exits
}

}  // namespace

int main(int argc, char* argv[]) {
  answerWithoutDisplay(argc, argv);
  QApplication app(argc, argv);
  QCoreApplication::setApplicationVersion(QStringLiteral(RAVLINK_VERSION));

  QCommandLineParser parser;
  Options options;
  describe(parser, options);
  parser.process(app);

  // The same check and words as the upgrade wizard.
  if (!canCapturePackets()) {
    QMessageBox::warning(nullptr, QStringLiteral("Attention"),
                         captureRefusedMessage(QCoreApplication::applicationFilePath()),
                         QMessageBox::Ok);
    return 1;
  }

  netwin::MainWindow window(netwin::makeNetviewSource());
  if (parser.isSet(options.interval))
    window.setIntervalSeconds(parser.value(options.interval).toInt());
  window.show();
  window.start(parser.isSet(options.adapter) ? parser.value(options.adapter).toInt() : -1);
  return app.exec();
}
