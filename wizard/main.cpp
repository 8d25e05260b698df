// SPDX-License-Identifier: BSD-3-Clause
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "autopilot.h"
#include "capture_check.h"
#include "command_line.h"
#include "devices.h"
#include "packages.h"
#include "ravlink_api.h"
#include "single_instance.h"
#include "station/text.h"
#include "upgradetool.h"
#include "wizard_state.h"

namespace {

struct Options {
  QCommandLineOption packageRoot{
      QStringLiteral("package-root"),
      QStringLiteral("Folder holding the firmware archives (default: the download folder, or "
                     "its ravlink folder when the archives are there)."),
      QStringLiteral("DIR")};
  QCommandLineOption unattended{
      QStringLiteral("auto"),
      QStringLiteral("Run unattended and print the summary as a table on standard output.")};
  QCommandLineOption check{
      QStringLiteral("check"),
      QStringLiteral("Unattended like --auto, but stop at the list: print what each station "
                     "would get from the package folder and send nothing. Exit status 0: every "
                     "station has its package; 1: one would be skipped; 2: no station found.")};
  QCommandLineOption verbose{
      QStringLiteral("verbose"),
      QStringLiteral("Write the trace of every step and value to standard error (also with "
                     "RAVLINK_DEBUG=1); without it only one line per step is written.")};
  QCommandLineOption force{
      QStringLiteral("force"),
      QStringLiteral("Flash stations again that already run the package's version (they are "
                     "left alone otherwise).")};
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
  parser.addOption(options.force);
  parser.addOption(options.verbose);
}

// The user's download folder; its "ravlink" folder when that holds a
// package archive. Never a folder beside the program: that is no place to
// read packages from.
QString defaultPackageRoot() {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  const QString own = downloads + QLatin1String("/ravlink");
  for (const packages::Row& row : packages::table())
    if (!packages::archiveIn(own, row).isEmpty()) return own;
  return downloads;
}

// Trace lines (debug messages) only when asked for; the steps (info
// messages), warnings and errors always.
bool g_verbose = false;

// The log carries station texts (names, versions, refusal texts): their
// control characters are escaped before they reach the terminal.
void escapedMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtDebugMsg && !g_verbose) return;
  const std::string text = station::escapeControls(message.toUtf8().toStdString());
  if (context.category != nullptr && std::strcmp(context.category, "default") != 0)
    std::fprintf(stderr, "%s: %s\n", context.category, text.c_str());
  else
    std::fprintf(stderr, "%s\n", text.c_str());
  if (type == QtFatalMsg) std::abort();
}

}  // namespace

int main(int argc, char* argv[]) {
  // RAVLINK_DEBUG turns on tracing only when it is exactly "1". The loop below reads argv
  // directly, before any parser or QApplication exists, so that messages written while the command
  // line is parsed already follow --verbose.
  g_verbose = qEnvironmentVariable("RAVLINK_DEBUG") == QLatin1String("1");
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--verbose") == 0) g_verbose = true;
  // The handler is installed before the first parser runs, so every later message is filtered and
  // escaped by escapedMessage.
  qInstallMessageHandler(escapedMessage);
  // This runs before QApplication is constructed. Its callback registers the same options through
  // describe(), so both parsers know the same set.
  answerWithoutDisplay(argc, argv, QStringLiteral(RAVLINK_VERSION), [](QCommandLineParser& parser) {
    Options options;
    describe(parser, options);
  });
  QApplication app(argc, argv);
  QCoreApplication::setApplicationVersion(QStringLiteral(RAVLINK_VERSION));
  // updateTreeWidget and closePromptDlg take QList<Devices>, and a queued signal between threads
  // can carry only a registered type.
  qRegisterMetaType<QList<Devices>>("QList<Devices>");
  setRavlinkApi(realRavlinkApi());

  QCommandLineParser parser;
  Options options;
  describe(parser, options);
  processCommandLine(parser, QCoreApplication::arguments());
  const QCommandLineOption& rootOption = options.packageRoot;
  const QCommandLineOption& autoOption = options.unattended;
  // --check counts as unattended as well; it adds only the check-only mode of the pilot.
  const bool unattended = parser.isSet(autoOption) || parser.isSet(options.check);

  QString root = parser.isSet(rootOption) ? parser.value(rootOption) : defaultPackageRoot();
  // A relative or untidy path is made absolute against the working folder. For example,
  // "fw/../pkgs" becomes "<cwd>/pkgs" before any page uses it.
  setPackageRoot(QDir::cleanPath(QDir(root).absolutePath()));
  setForceAll(parser.isSet(options.force));

  // Each refusal goes to standard error in unattended mode and to a message box otherwise. No
  // window is ever opened for a run without a person.
  auto refuse = [&](const QString& text) {
    if (unattended)
      std::fprintf(stderr, "upgrade_utility: %s\n", qPrintable(text));
    else
      QMessageBox::warning(nullptr, QStringLiteral("Attention"), text, QMessageBox::Ok);
  };

  // The capture check comes before the single-instance guard. A run without capture rights
  // therefore exits with kNoCaptureRightsStatus in both modes, even when another instance holds
  // the guard.
  if (!canCapturePackets()) {
    refuse(captureRefusedMessage());
    return kNoCaptureRightsStatus;
  }

  SingleInstanceGuard guard;
  if (!guard.tryAcquire()) {
    refuse(QStringLiteral("This application has been runnig"));
    // A second instance reports CannotRun when unattended but exits with 0 interactively, because
    // the person already saw the warning.
    return unattended ? AutoPilot::CannotRun : 0;
  }

  AutoPilot pilot;
  // Only an unattended run installs the pilot as the application-wide event filter and replaces
  // the no-interface warning with a line on standard error. Interactive runs keep the default
  // hooks.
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
  // In unattended mode the exit status is the pilot's verdict, and the event loop's own code is
  // dropped.
  return unattended ? pilot.exitStatus() : code;
}
