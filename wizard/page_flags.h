// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <Qt>

// The four pages: a title bar with a close button only.
constexpr Qt::WindowFlags kPageFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
// The scanning notice: a title, no buttons.
constexpr Qt::WindowFlags kNoticeFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// Every page has this one size: the pages do not jump as the wizard goes
// on, and the window fits a 1280 x 720 screen with its frame and a panel.
constexpr int kPageWidth = 960;
constexpr int kPageHeight = 600;
// No column of a page's table is wider: the last column keeps room, and a
// longer text is elided with the whole of it in the tooltip.
constexpr int kWidestColumn = 360;
