// Where the tool's windows lie on the screen, as the virtual VELKOPAD and the help window need
// to know it to stay clear of them. The tool's main window takes 90 % of the screen from
// 5 %,5 %, its menu bar at the top and its status line at the bottom; its test windows and
// messages are centred on the screen. The device keeps its compact window in the band between
// the centred windows and the status line and its second window left of the centred windows;
// the help window goes right of the centred windows' left edge, below the menu bar, left of the
// status board and above the centred windows' bottom edge, so the technician following its
// steps sees the menus and the board change. One place for these figures, so the three
// placements cannot drift apart.
#pragma once

#include <QMargins>

namespace desktop {

// The tallest centred window (About), frame included.
inline constexpr int TallestCentredWindow = 260;
// The widest centred window, frame included.
inline constexpr int WidestCentredWindow = 440;
// The tool's status line.
inline constexpr int StatusLineHeight = 25;
// The tool's menu bar.
inline constexpr int MenuBarHeight = 24;
// The main window's status board, at its client area's top right corner.
inline constexpr int StatusBoardWidth = 177;
inline constexpr int StatusBoardMargin = 10;
// A window manager's frame, at most: title bar above, borders elsewhere.
inline constexpr int FrameTop = 30;
inline constexpr int FrameSide = 6;
inline constexpr QMargins LargestFrame(FrameSide, FrameTop, FrameSide, FrameSide);

} // namespace desktop
