#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <cstdio>

#include "autopilot.h"
#include "capture_check.h"
#include "devices.h"
#include "ravlink_api.h"
#include "single_instance.h"
#include "upgradetool.h"
#include "wizard_state.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  qRegisterMetaType<QList<Devices>>("QList<Devices>");
  setRavlinkApi(realRavlinkApi());

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Upgrades the firmware of the Powerline stations behind every Ethernet adapter.\n"
      "With --auto, exit status 0: every station upgraded; 1: a station failed; 2: no "
      "station found; 3: the wizard could not run."));
  parser.addHelpOption();
  const QCommandLineOption rootOption(
      QStringLiteral("package-root"),
      QStringLiteral("Folder holding the firmware archives (default: Download beside the "
                     "program)."),
      QStringLiteral("DIR"));
  const QCommandLineOption autoOption(
      QStringLiteral("auto"),
      QStringLiteral("Run unattended and print the summary as a table on standard output."));
  parser.addOption(rootOption);
  parser.addOption(autoOption);
  parser.process(app);
  const bool unattended = parser.isSet(autoOption);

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
    refuse(captureRefusedMessage(QCoreApplication::applicationFilePath()));
    return unattended ? AutoPilot::CannotRun : 1;
  }

  SingleInstanceGuard guard;
  if (!guard.tryAcquire()) {
    refuse(QStringLiteral("This application has been runnig"));
    return unattended ? AutoPilot::CannotRun : 0;
  }

  AutoPilot pilot;
  if (unattended) {
    wizardHooks().noInterfaceWarning = [] {
      std::fputs("upgrade_utility: Attention: No interface found,Make sure LibPcap is installed!\n",
                 stderr);
    };
    app.installEventFilter(&pilot);
  }

  upgradeTool welcome;
  welcome.show();
  const int code = app.exec();
  return unattended ? pilot.exitStatus() : code;
}
