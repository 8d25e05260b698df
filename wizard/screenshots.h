// SPDX-License-Identifier: BSD-3-Clause
// Saves a PNG of a page into the folder named by RAVLINK_SCREENSHOT_DIR, if set.
#pragma once

#include <QString>

class QWidget;

namespace screenshots {
void capture(QWidget* page, const QString& name);
}
