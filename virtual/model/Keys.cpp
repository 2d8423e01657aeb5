/*
 * Builds the fixed table of keys once and looks keys up in it by name. A key's place in the table
 * is its identity elsewhere: keyIndex() returns it, and the model presses keys and records
 * coverage by it. The keyboard's keys must therefore stay ahead of the PIN pad's, with exactly
 * KeyboardKeyCount of them.
 */
#include "Keys.h"

#include <algorithm>
#include <cctype>

namespace velkopad {

namespace {

std::vector<KeyDef> makeKeys()
{
    std::vector<KeyDef> keys;
    auto add = [&](std::string_view name, std::string_view legend, int vk, int ch, int row,
                   int column, int span = 1, bool pin = false) {
        keys.push_back({name, legend, static_cast<std::uint8_t>(vk), static_cast<std::uint8_t>(ch),
                        pin, row, column, span});
    };
    static constexpr std::string_view letters[] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O",
                                                   "P", "A", "S", "D", "F", "G", "H", "J", "K",
                                                   "L", "Z", "X", "C", "V", "B", "N", "M"};
    // The letter block: Anula (Esc) and Tab open the first two rows, Corrige closes the
    // second; the third row ends with the punctuation keys and the bottom row is the space bar.
    add("ESC", "Anula", 0x1b, 27, 0, 0);
    // The capital letter doubles as the virtual-key code, and its small form is the character
    // sent. Q to P fill columns 1 to 10, after Anula.
    for (int i = 0; i < 10; ++i)
        add(letters[i], letters[i], letters[i][0], std::tolower(letters[i][0]), 0, i + 1);
    add("TAB", "Tab", 0x09, 9, 1, 0);
    for (int i = 10; i < 19; ++i)
        add(letters[i], letters[i], letters[i][0], std::tolower(letters[i][0]), 1, i - 9);
    add("BS", "Corrige", 0x08, 8, 1, 10);
    for (int i = 19; i < 26; ++i)
        add(letters[i], letters[i], letters[i][0], std::tolower(letters[i][0]), 2, i - 18);
    add("COMMA", ",", 0xbc, ',', 2, 8);
    add("PERIOD", ".", 0xbe, '.', 2, 9);
    add("MINUS", "-", 0xbd, '-', 2, 10);
    add("SPACE", "Espaço", 0x20, ' ', 3, 2, 7);
    // The numeric block, to the right.
    static constexpr std::string_view digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // Rows run downwards from 7-8-9 to 1-2-3: with d = 4 and c = 2 the key is 6, at row 1, column
    // 14.
    for (int d = 7, row = 0; row < 3; d -= 3, ++row) {
        for (int c = 0; c < 3; ++c)
            add(digits[d + c], digits[d + c], '0' + d + c, '0' + d + c, row, 12 + c);
    }
    add("0", "0", '0', '0', 3, 12, 2);
    add("ENTER", "Entra", 0x0d, 13, 3, 14);
    // The PIN pad.
    static constexpr std::string_view pinNames[] = {"PIN0", "PIN1", "PIN2", "PIN3", "PIN4",
                                                    "PIN5", "PIN6", "PIN7", "PIN8", "PIN9"};
    // Here 1-2-3 is the top row, on a grid of its own that starts at 0: 5 lands at row 1, column
    // 1.
    for (int d = 1; d <= 9; ++d)
        add(pinNames[d], digits[d], '0' + d, '0' + d, (d - 1) / 3, (d - 1) % 3, 1, true);
    add("PINCLEAR", "Limpa", 0x08, 8, 3, 0, 1, true);
    add("PIN0", "0", '0', '0', 3, 1, 1, true);
    add("PINENTER", "Entra", 0x0d, 13, 3, 2, 1, true);
    return keys;
}

bool sameName(std::string_view a, std::string_view b)
{
    // The lengths are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

} // namespace

const std::vector<KeyDef> &keyDefs()
{
    // Built on the first call and never changed, so references and indexes into it stay valid.
    static const std::vector<KeyDef> keys = makeKeys();
    return keys;
}

int keyIndex(std::string_view name)
{
    const auto &keys = keyDefs();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (sameName(keys[i].name, name))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace velkopad
