// ravlink-network: the powerline network behind an adapter, as a map with the
// rates of every link, the rates over time and the tone maps.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>

#include "capture_check.h"
#include "mainwindow.h"
#include "netview_source.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("ravlink-network"));
  QCoreApplication::setApplicationVersion(QStringLiteral(RAVLINK_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Shows the Powerline stations behind an Ethernet adapter: a map with the PHY rate of "
      "every link, the rates over time and the tone map of each station."));
  parser.addHelpOption();
  parser.addVersionOption();
  QCommandLineOption adapter(QStringLiteral("adapter"),
                             QStringLiteral("Index of the adapter (default: the first)."),
                             QStringLiteral("N"));
  QCommandLineOption interval(QStringLiteral("interval"),
                              QStringLiteral("Seconds between two readings of the rates (default 2)."),
                              QStringLiteral("S"));
  parser.addOption(adapter);
  parser.addOption(interval);
  parser.process(app);

  // The same check and words as the upgrade wizard.
  if (!canCapturePackets()) {
    QMessageBox::warning(nullptr, QStringLiteral("Attention"),
                         captureRefusedMessage(QCoreApplication::applicationFilePath()),
                         QMessageBox::Ok);
    return 1;
  }

  netwin::MainWindow window(netwin::makeNetviewSource());
  if (parser.isSet(interval)) window.setIntervalSeconds(parser.value(interval).toInt());
  window.show();
  window.start(parser.isSet(adapter) ? parser.value(adapter).toInt() : -1);
  return app.exec();
}
