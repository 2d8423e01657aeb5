// The pictures the windows show, compiled into the program, and the program's icon in every
// size it is drawn at.
#pragma once

#include <QIcon>

class QLabel;

namespace resources {

// Paths in the Qt resource system.
inline constexpr char ProductPicture[] = ":/images/velkopad.png"; // 384x292, 24-bit colour
inline constexpr char MakerLogo[] = ":/images/varnel-logo.png";   // 192x50, 256 colours
inline constexpr char ProgramIcon[] = ":/icons/tstvelkowin.png";  // 256x256
// The product picture's drawing, which the windows render at the size they show it.
inline constexpr char ProductDrawing[] = ":/images/velkopad.svg";

// The icon with every drawn size, so small sizes (title bar, task bar) use the simplified
// drawing instead of a scaled-down large one.
QIcon programIcon();

// Makes label show the product picture stretched over all of it, drawn from its drawing at the
// size shown and the screen's pixel ratio, so it stays sharp at any size; the label draws it
// again whenever its size or screen changes. It is first drawn right after the label's first
// paint, so the window shows without waiting for it.
void showProductPicture(QLabel *label);

} // namespace resources
