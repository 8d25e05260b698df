// What the desktop programs' command lines have in common.
#pragma once

#include <QCommandLineParser>
#include <functional>

// --help and --version need no display: when one of them is on the line, a
// QCoreApplication answers it (the parser as describe fills it prints and
// exits) before the program builds its QApplication. Returns otherwise.
void answerWithoutDisplay(int argc, char* argv[], const QString& version,
                          const std::function<void(QCommandLineParser&)>& describe);
