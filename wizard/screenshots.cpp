// SPDX-License-Identifier: BSD-3-Clause
#include "screenshots.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace screenshots {

void capture(QWidget* page, const QString& name) {
  const QString dir = qEnvironmentVariable("RAVLINK_SCREENSHOT_DIR");
  if (dir.isEmpty() || page == nullptr) return;
  // Layouts are active by the time a page is shown, so the grab can be taken
  // at once, before anything (such as the unattended mode) moves on.
  QDir().mkpath(dir);
  page->grab().save(dir + QLatin1Char('/') + name + QLatin1String(".png"), "PNG");
}

}  // namespace screenshots
