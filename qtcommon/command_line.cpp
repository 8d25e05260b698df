// SPDX-License-Identifier: BSD-3-Clause
#include "command_line.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

void processCommandLine(QCommandLineParser& parser, const QStringList& arguments) {
  // Parsing first lets a bad command line end with kUsageErrorStatus and the parser's reason,
  // instead of going through process()'s own handling.
  if (!parser.parse(arguments)) {
    const QString name = QCoreApplication::applicationName();
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for the options.\n", qPrintable(name),
                 qPrintable(parser.errorText()), qPrintable(name));
    std::exit(kUsageErrorStatus);
  }
  parser.process(arguments);  // answers --help and --version
}

void answerWithoutDisplay(int argc, char* argv[], const QString& version,
                          const std::function<void(QCommandLineParser&)>& describe) {
  bool wanted = false;
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    // Anything after "--" is an argument rather than an option, so the scan stops there.
    if (arg == "--") break;
    wanted = wanted || arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" ||
             arg == "-v" || arg == "--version";
  }
  if (!wanted) return;
  // A QCoreApplication needs no display, so help and version still answer where a QApplication
  // could not start.
  QCoreApplication core(argc, argv);
  QCoreApplication::setApplicationVersion(version);
  QCommandLineParser parser;
  describe(parser);
  processCommandLine(parser, QCoreApplication::arguments());  // prints and exits
}
