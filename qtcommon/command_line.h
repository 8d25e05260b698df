// SPDX-License-Identifier: BSD-3-Clause
// What the desktop programs' command lines have in common.
#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <functional>

// The exit status of a command line the parser rejects (nothing was done),
// as in ravctl.
constexpr int kUsageErrorStatus = 2;

// Parses arguments into parser; an unknown option or a missing value ends
// the program with kUsageErrorStatus and the reason on standard error,
// --help and --version print and end it with 0.
void processCommandLine(QCommandLineParser& parser, const QStringList& arguments);

// --help and --version need no display: when one of them is on the line, a
// QCoreApplication answers it (the parser as describe fills it prints and
// exits) before the program builds its QApplication. Returns otherwise.
void answerWithoutDisplay(int argc, char* argv[], const QString& version,
                          const std::function<void(QCommandLineParser&)>& describe);
