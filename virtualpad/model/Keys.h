// The VELKOPAD's keys as the product picture shows them: 32 programmable function keys F1-F32
// in four rows of eight, beside a number block 7 8 9 / 4 5 6 / 1 2 3 / 0 00 ENT; then the 12
// keys of the PIN pad. Each key has the name the control connection presses it by, its legend,
// its colour and its place on a grid. What a keyboard key sends to the PC is not fixed here:
// the key map (KeyMap.h) says it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkopad {

enum class KeyColour {
    Grey,   // the function keys
    Red,    // F8
    Yellow, // F16, F24, F32; the PIN pad's Limpa
    White,  // the digits of the number block and of the PIN pad
    Green,  // ENT; the PIN pad's Entra
};

// The colours the product picture paints a key cap with, as "#rrggbb".
struct KeyPaint
{
    std::string_view top;    // the key's face
    std::string_view skirt;  // the darker rim around it
    std::string_view legend; // the text on it
};
KeyPaint keyPaint(KeyColour colour);

struct KeyDef
{
    std::string_view
        name; // "F1".."F32", "0".."9", "00", "ENT", "PIN0".."PIN9", "PINENTER", "PINCLEAR"
    std::string_view legend; // as printed on the key (UTF-8)
    KeyColour colour;
    bool pinPad;
    // Keyboard keys: rows 0-3; columns 0-7 are the function keys, column 8 is the gap between
    // the blocks and columns 9-11 the number block. PIN pad keys: rows 0-3, columns 0-2.
    int row;
    int column;
    int columnSpan;
};

inline constexpr int KeyboardKeyCount = 44;
inline constexpr int FunctionKeyCount = 32;
// Columns of the keyboard grid, the gap included.
inline constexpr int KeyboardColumns = 12;

// Keyboard keys first (F1..F32, then the number block row by row: 7 8 9 4 5 6 1 2 3 0 00
// ENT), then the PIN pad (1..9, Limpa, 0, Entra).
const std::vector<KeyDef> &keyDefs();
// Index into keyDefs() of the key with that name (any case), or -1.
int keyIndex(std::string_view name);
// The names of the keyboard keys, for messages: "F1 ... F32 7 8 9 ... ENT" (and, when pinPad,
// the PIN pad's after them), separated by spaces.
const std::string &keyNames(bool pinPad = false);

} // namespace velkopad
