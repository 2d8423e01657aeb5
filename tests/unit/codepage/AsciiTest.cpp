// The ASCII helpers that key names, map files, the protocol's escapes and the card reader's hex
// share: only ASCII letters and digits count, whatever the neighbouring bytes are.
#include "Ascii.h"

#include <gtest/gtest.h>

#include <string>

using namespace velko;

namespace {

TEST(Ascii, HexDigitsBothWays)
{
    for (unsigned v = 0; v < 16; ++v)
        EXPECT_EQ(hexValue(hexDigit(v)), int(v)) << v;
    EXPECT_EQ(hexDigit(0xAB), 'B'); // the low four bits only
    EXPECT_EQ(std::string({hexDigit(10), hexDigit(15)}), "AF");

    const std::pair<char, int> values[] = {
        {'0', 0},   {'9', 9},  {'A', 10}, {'F', 15},
        {'a', 10},  {'f', 15}, {'/', -1}, {':', -1},
        {'@', -1},  {'G', -1}, {'`', -1}, {'g', -1},
        {'\0', -1}, {' ', -1}, {'x', -1}, {static_cast<char>(0xB0), -1},
    };
    for (const auto &[c, value] : values)
        EXPECT_EQ(hexValue(c), value) << int(c);
}

TEST(Ascii, CaseBlindCompareOfAsciiLettersOnly)
{
    const struct
    {
        std::string a, b;
        bool same;
    } cases[] = {
        {"F1", "f1", true},
        {"PINCLEAR", "pinClear", true},
        {"Backspace", "BACKSPACE", true},
        {"", "", true},
        {"F1", "F10", false},
        {"F1", "F2", false},
        // Bytes 0x20 apart that are not letters stay apart.
        {"[", "{", false},
        {"@", "`", false},
        {"^", "~", false},
        {"1", "\x11", false},
        // Windows-1252 capitals and small letters are not ASCII.
        {"\xC9", "\xE9", false},
        {"\xC9", "\xC9", true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(equalsIgnoringAsciiCase(c.b, c.a), c.same) << c.b << " / " << c.a;
    }
}

} // namespace
