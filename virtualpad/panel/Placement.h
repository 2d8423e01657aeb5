// Where the device's compact window goes so that it never covers the tool. The tool's main
// window takes 90 % of the screen from 5 %,5 %, with its menu bar at the top, its board at the
// top right of its client area and its status line (25 pixels) at the bottom; its test
// windows and messages are centred on the screen, the tallest (About) about 260 pixels high
// with its frame. What is left is a band between the centred windows and the status line:
// about 180 pixels on a 1024x768 screen. The second window ("Mais…") goes beside the centred
// windows, left of them, between the tool's menu bar and the band: the centred windows, the
// widest about 440 pixels with its frame, never reach there, so it can stay above the tool and
// still hide nothing the tool opens.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace deviceplace {

inline constexpr int TallestCentredWindow = 260;
inline constexpr int StatusLineHeight = 25;
// The tool's frame below its status line, at most.
inline constexpr int ToolFrameBottom = 6;
inline constexpr int Gap = 4;
inline constexpr int WidestCentredWindow = 440;
// The tool's title bar and menu bar, at most.
inline constexpr int ToolFrameTop = 30;
inline constexpr int MenuBarHeight = 24;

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
