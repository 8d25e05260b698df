// SPDX-License-Identifier: BSD-3-Clause
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <cstdio>

#include "autopilot.h"
#include "capture_check.h"
#include "command_line.h"
#include "devices.h"
#include "ravlink_api.h"
#include "single_instance.h"
#include "upgradetool.h"
#include "wizard_state.h"

namespace {

struct Options {
  QCommandLineOption packageRoot{
      QStringLiteral("package-root"),
      QStringLiteral("Folder holding the firmware archives (default: Download beside the "
                     "program)."),
      QStringLiteral("DIR")};
  QCommandLineOption unattended{
      QStringLiteral("auto"),
      QStringLiteral("Run unattended and print the summary as a table on standard output.")};
  QCommandLineOption check{
      QStringLiteral("check"),
      QStringLiteral("Unattended like --auto, but stop at the list: print what each station "
                     "would get from the package folder and send nothing. Exit status 0: every "
                     "station has its package; 1: one would be skipped; 2: no station found.")};
};

void describe(QCommandLineParser& parser, const Options& options) {
  parser.setApplicationDescription(QStringLiteral(
      "Upgrades the firmware of the Powerline stations behind every Ethernet adapter.\n"
      "With --auto, exit status 0: every station upgraded; 1: a station failed; 2: no "
      "station found; 3: the wizard could not run; 4: no right to capture packets. A usage "
      "error is 2 as well."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption(options.packageRoot);
  parser.addOption(options.unattended);
  parser.addOption(options.check);
}

}  // namespace

int main(int argc, char* argv[]) {
  answerWithoutDisplay(argc, argv, QStringLiteral(RAVLINK_VERSION), [](QCommandLineParser& parser) {
    Options options;
    describe(parser, options);
  });
  QApplication app(argc, argv);
  QCoreApplication::setApplicationVersion(QStringLiteral(RAVLINK_VERSION));
  qRegisterMetaType<QList<Devices>>("QList<Devices>");
  setRavlinkApi(realRavlinkApi());

  QCommandLineParser parser;
  Options options;
  describe(parser, options);
  processCommandLine(parser, QCoreApplication::arguments());
  const QCommandLineOption& rootOption = options.packageRoot;
  const QCommandLineOption& autoOption = options.unattended;
  const bool unattended = parser.isSet(autoOption) || parser.isSet(options.check);

  QString root = parser.isSet(rootOption)
                     ? parser.value(rootOption)
                     : QCoreApplication::applicationDirPath() + QLatin1String("/Download");
  setPackageRoot(QDir::cleanPath(QDir(root).absolutePath()));

  auto refuse = [&](const QString& text) {
    if (unattended)
      std::fprintf(stderr, "upgrade_utility: %s\n", qPrintable(text));
    else
      QMessageBox::warning(nullptr, QStringLiteral("Attention"), text, QMessageBox::Ok);
  };

  if (!canCapturePackets()) {
    refuse(captureRefusedMessage());
    return kNoCaptureRightsStatus;
  }

  SingleInstanceGuard guard;
  if (!guard.tryAcquire()) {
    refuse(QStringLiteral("This application has been runnig"));
    return unattended ? AutoPilot::CannotRun : 0;
  }

  AutoPilot pilot;
  if (unattended) {
    wizardHooks().noInterfaceWarning = [] {
      std::fprintf(stderr, "upgrade_utility: Attention: %s\n", qPrintable(noInterfaceText()));
    };
    pilot.setCheckOnly(parser.isSet(options.check));
    app.installEventFilter(&pilot);
  }

  upgradeTool welcome;
  welcome.show();
  const int code = app.exec();
  return unattended ? pilot.exitStatus() : code;
}
