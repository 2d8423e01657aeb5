/*
 * Converts between Windows-1252 bytes and Unicode, and capitalises single bytes. One 32-entry
 * table serves both directions: decoding indexes it, encoding searches it, and the string
 * functions apply the single-character ones in a loop.
 */
#include "Cp1252.h"

namespace velko {

namespace {

// 0x80 to 0x9F; the rest of the code page is Latin-1, that is, the code point of the byte.
constexpr char16_t High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

char16_t cp1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte < 0xA0)
        return High[byte - 0x80];
    return byte;
}

// The euro, U+20AC, is entry 0 and gives 0x80. U+0081 is found at entry 1 and gives 0x81, but
// U+0080 is in neither range nor table and gives -1.
int unicodeToCp1252(char32_t codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<int>(codePoint);
    for (int i = 0; i < 32; ++i) {
        if (High[i] == codePoint)
            return 0x80 + i;
    }
    return -1;
}

unsigned char cp1252Upper(unsigned char byte)
{
    if (byte >= 'a' && byte <= 'z')
        return static_cast<unsigned char>(byte - 0x20);
    // é (0xE9) becomes É (0xC9). 0xF7 is left out because it is ÷, and subtracting 0x20 would make
    // it ×.
    if (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7)
        return static_cast<unsigned char>(byte - 0x20);
    switch (byte) {
    case 0x9A: // š
    case 0x9C: // œ
    case 0x9E: // ž
        return static_cast<unsigned char>(byte - 0x10);
    case 0xFF: // ÿ
        return 0x9F;
    default:
        return byte;
    }
}

std::u16string cp1252Decode(std::string_view bytes)
{
    std::u16string text;
    text.reserve(bytes.size());
    // The cast matters where char is signed: 0xE9 would otherwise be negative and widen to the
    // wrong value.
    for (const char byte : bytes)
        text.push_back(cp1252ToUnicode(static_cast<unsigned char>(byte)));
    return text;
}

std::string cp1252Encode(std::u16string_view text, char defaultChar, bool *usedDefault)
{
    std::string bytes;
    bytes.reserve(text.size());
    bool defaulted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
            ++i; // a character outside the basic plane, which the code page never holds
        // c still holds the high half after a pair was skipped, so a pair yields one defaultChar,
        // not two.
        const int byte = isHighSurrogate(c) || isLowSurrogate(c) ? -1 : unicodeToCp1252(c);
        if (byte < 0) {
            bytes.push_back(defaultChar);
            defaulted = true;
        } else {
            bytes.push_back(static_cast<char>(byte));
        }
    }
    if (usedDefault)
        *usedDefault = defaulted;
    return bytes;
}

} // namespace velko
