#include "Placement.h"

#include <algorithm>

namespace deviceplace {

QRect band(const QSize &screen)
{
    const int h = screen.height();
    // The tool's own rule for its main window, truncating as it does.
    const int toolBottom = static_cast<int>(h * 0.05) + static_cast<int>(h * 0.9);
    const int statusTop = toolBottom - ToolFrameBottom - StatusLineHeight;
    const int top = (h + TallestCentredWindow + 1) / 2 + Gap;
    const int bottom = statusTop - Gap; // exclusive
    return {0, top, screen.width(), std::max(0, bottom - top)};
}

QPoint framePosition(const QSize &screen, const QSize &outer)
{
    const QRect free = band(screen);
    const int y = free.top() + std::max(0, (free.height() - outer.height()) / 2);
    const int x = std::max(0, (screen.width() - outer.width()) / 2);
    return {x, y};
}

QRect besideCentred(const QSize &screen)
{
    const int top = static_cast<int>(screen.height() * 0.05) + ToolFrameTop + MenuBarHeight + Gap;
    const int bottom = band(screen).top() - Gap;                        // exclusive
    const int right = (screen.width() - WidestCentredWindow) / 2 - Gap; // exclusive
    return {0, top, std::max(0, right), std::max(0, bottom - top)};
}

QPoint secondFramePosition(const QSize &screen, const QSize &outer)
{
    const QRect free = besideCentred(screen);
    const int x = std::max(0, free.left() + (free.width() - outer.width()) / 2);
    const int y = free.top() + std::max(0, (free.height() - outer.height()) / 2);
    return {x, std::max(0, std::min(y, screen.height() - outer.height()))};
}

} // namespace deviceplace
