# SPDX-License-Identifier: BSD-3-Clause
# Precompiled Qt headers for the desktop programs' libraries: every one of
# their files parses the same large Qt headers. Only without a compiler
# launcher: ccache does not cache files built with a precompiled header
# unless told to be sloppy, and a warm cache beats the header anyway.
option(RAVLINK_PCH "Precompile the Qt headers of the desktop programs (builds without ccache)" ON)
if(RAVLINK_PCH AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  foreach(target wizard_core netwin_core)
    if(TARGET ${target})
      target_precompile_headers(${target} PRIVATE
        <QApplication> <QDialog> <QWidget> <QMessageBox> <QObject> <QString> <QStringList>
        <QList> <QHash> <QThread> <QTimer> <QDebug> <QFile> <QDir> <string> <vector>)
    endif()
  endforeach()
endif()
