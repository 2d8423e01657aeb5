// The pictures the windows show, compiled into the program, and the program's icon in every
// size it is drawn at.
#pragma once

#include <QIcon>

namespace resources {

// Paths in the Qt resource system.
inline constexpr char ProductPicture[] = ":/images/velkopad.png"; // 384x292, 24-bit colour
inline constexpr char MakerLogo[] = ":/images/varnel-logo.png";   // 192x50, 256 colours
inline constexpr char ProgramIcon[] = ":/icons/tstvelkowin.png";  // 256x256

// The icon with every drawn size, so small sizes (title bar, task bar) use the simplified
// drawing instead of a scaled-down large one.
QIcon programIcon();

} // namespace resources
