/*
 * Decodes and encodes UTF-8, converts it to and from Windows-1252, and prepares bytes for display.
 * The functions that read UTF-8 walk the text with nextCodePoint, which moves pos only on success.
 * On failure each caller must therefore stop or step over one byte itself, or its loop would not
 * end.
 */
#include "Utf8.h"

#include "Ascii.h"
#include "Cp1252.h"

namespace velko {

namespace {

void appendHexEscape(std::string &out, char c)
{
    const auto b = static_cast<unsigned char>(c);
    out += "\\x";
    out += hexDigit(b >> 4);
    // hexDigit keeps only the low four bits, so the whole byte can be passed.
    out += hexDigit(b);
}

} // namespace

std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t &pos)
{
    const auto b0 = static_cast<unsigned char>(text[pos]);
    int extra;
    char32_t cp;
    if (b0 < 0x80) {
        ++pos;
        return b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        return std::nullopt;
    }
    // The character needs extra + 1 bytes. With two bytes left and extra 2, 2 <= 2 rejects it
    // before the loop can read past the end.
    if (text.size() - pos <= std::size_t(extra))
        return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
    // sign.
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + std::size_t(i)]);
        if ((b & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest code point allowed for each number of extra bytes; E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong.
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    pos += std::size_t(extra) + 1;
    return cp;
}

// The reverse of nextCodePoint, without its checks: the caller must not pass a surrogate or a
// value above U+10FFFF.
void appendUtf8(std::string &out, char32_t codePoint)
{
    const char32_t cp = codePoint;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string cp1252ToUtf8(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        char32_t cp = cp1252ToUnicode(static_cast<unsigned char>(c));
        if (cp >= 0x80 && cp < 0xA0)
            cp = 0xFFFD; // the five bytes the code page leaves unassigned (decoded as C1 controls)
        appendUtf8(out, cp);
    }
    return out;
}

// All or nothing: one unconvertible character discards the output. *bad is written only on
// failure.
std::optional<std::string> utf8ToCp1252(std::string_view text, std::size_t *bad)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const auto cp = nextCodePoint(text, pos);
        const int b = cp ? unicodeToCp1252(*cp) : -1;
        if (b < 0) {
            if (bad)
                *bad = start;
            return std::nullopt;
        }
        out += static_cast<char>(b);
    }
    return out;
}

std::string printable(std::string_view bytes, std::size_t maxChars)
{
    std::string out;
    std::size_t pos = 0;
    for (std::size_t chars = 0; pos < bytes.size(); ++chars) {
        // Tested only while bytes remain, so text of exactly maxChars characters gets no "...". An
        // escape counts as one character, however long it is.
        if (chars == maxChars) {
            out += "...";
            break;
        }
        const std::size_t start = pos;
        const auto cp = nextCodePoint(bytes, pos);
        if (!cp) {
            appendHexEscape(out, bytes[pos++]);
        } else if (*cp == '\\') {
            out += "\\\\";
        } else if (*cp == '\n') {
            out += "\\n";
        } else if (*cp == '\r') {
            out += "\\r";
        } else if (*cp == '\t') {
            out += "\\t";
        } else if (*cp < 0x20 || (*cp >= 0x7F && *cp < 0xA0)) {
            // Escapes the original bytes, not the code point: U+0085 comes out as \xC2\x85.
            for (std::size_t i = start; i < pos; ++i)
                appendHexEscape(out, bytes[i]);
        } else {
            out.append(bytes.substr(start, pos - start));
        }
    }
    return out;
}

std::string validUtf8(std::string_view bytes)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        if (nextCodePoint(bytes, pos)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            out += "\xEF\xBF\xBD"; // U+FFFD
            // One replacement per bad byte, so a euro sign cut to E2 82 gives two.
            ++pos;
        }
    }
    return out;
}

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!nextCodePoint(text, next))
            next = pos + 1;
        // With maxBytes 2, "aé" (three bytes) stops after "a", as é would end at byte 3.
        if (next > maxBytes)
            break;
        pos = next;
    }
    return text.substr(0, pos);
}

} // namespace velko
