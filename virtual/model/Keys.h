// The VELKOPAD's keys: the 44 keys of its keyboard in a point-of-sale layout (a letter block
// and a numeric block) and the 12 keys of the PIN pad. Each key has the name the control
// connection presses it by, its legend, the Windows virtual-key code and the Windows-1252
// character it sends, and its place on the panel's grid.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace velkopad {

struct KeyDef
{
    std::string_view name;   // "A", "7", "ENTER", "PIN5", ...
    std::string_view legend; // Portuguese, as printed on the key
    std::uint8_t vk;
    std::uint8_t ch; // letters: the small letter; CapsLock makes it capital
    bool pinPad;
    int row;
    int column;
    int columnSpan;
};

inline constexpr int KeyboardKeyCount = 44;

// Keyboard keys first (KeyboardKeyCount of them), then the PIN pad.
const std::vector<KeyDef> &keyDefs();
// Index into keyDefs() of the key with that name (any case), or -1.
int keyIndex(std::string_view name);

} // namespace velkopad
