// ASCII helpers for text whose syntax is ASCII (key names, map files, the protocol's escapes,
// the card reader's hex): the same answer whatever the process's locale is, and no byte above
// 0x7F ever taken for a letter or a digit.
#pragma once

#include <string_view>

namespace velko {

// The hex digit of the low four bits of value, in capitals.
constexpr char hexDigit(unsigned value)
{
    return "0123456789ABCDEF"[value & 0xF];
}

// The value of a hex digit of either case, or -1 for any other character.
constexpr int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a and b are the same text but for the case of ASCII letters.
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

} // namespace velko
