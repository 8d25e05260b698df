#include "command_line.h"

#include <QCoreApplication>

void answerWithoutDisplay(int argc, char* argv[], const QString& version,
                          const std::function<void(QCommandLineParser&)>& describe) {
  bool wanted = false;
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "--") break;
    wanted = wanted || arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" ||
             arg == "-v" || arg == "--version";
  }
  if (!wanted) return;
  QCoreApplication core(argc, argv);
  QCoreApplication::setApplicationVersion(version);
  QCommandLineParser parser;
  describe(parser);
  parser.process(core);  // prints and exits
}
