// Where the device's compact window goes so that it never covers the tool (the tool's windows
// as desktop/ScreenLayout.h draws them). What is left is a band between the centred windows
// and the status line: about 180 pixels on a 1024x768 screen. The second window ("Mais…")
// goes beside the centred windows, left of them, between the tool's menu bar and the band:
// the centred windows never reach there, so it can stay above the tool and still hide nothing
// the tool opens.
#pragma once

#include "ScreenLayout.h"

#include <QPoint>
#include <QRect>
#include <QSize>

namespace deviceplace {

using desktop::MenuBarHeight;
using desktop::StatusLineHeight;
using desktop::TallestCentredWindow;
using desktop::WidestCentredWindow;
// The tool's frame below its status line, at most.
inline constexpr int ToolFrameBottom = desktop::FrameSide;
// The tool's title bar, at most.
inline constexpr int ToolFrameTop = desktop::FrameTop;
inline constexpr int Gap = 4;

// The free band on a screen of this size, full width.
QRect band(const QSize &screen);
// Top-left corner of the device window's frame, for a frame of the given outer size: centred
// in the band (at its top when it does not fit), centred across the screen.
QPoint framePosition(const QSize &screen, const QSize &outer);

// The free strip left of the centred windows, from below the tool's menu bar down to the band.
QRect besideCentred(const QSize &screen);
// Top-left corner of the second window's frame, for a frame of the given outer size: centred in
// that strip, kept on the screen when it does not fit.
QPoint secondFramePosition(const QSize &screen, const QSize &outer);

} // namespace deviceplace
