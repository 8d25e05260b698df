// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <Qt>

// The four pages: a title bar with a close button only.
constexpr Qt::WindowFlags kPageFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
// The scanning notice: a title, no buttons.
constexpr Qt::WindowFlags kNoticeFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
