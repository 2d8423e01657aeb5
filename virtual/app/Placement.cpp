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

} // namespace deviceplace
