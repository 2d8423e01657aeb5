// Whether the virtual VELKOPAD the library starts would find a display to show its panel on:
// the X server DISPLAY names (which it prefers, as the programs do), else the Wayland
// compositor WAYLAND_DISPLAY names; a Qt platform the user chose is taken as it is. Where there
// is none the library starts the device hidden instead of one that would stop at once.
#pragma once

namespace velkowin {

bool displayReachable();

} // namespace velkowin
