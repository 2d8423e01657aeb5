// UTF-8, the text of people's terminals, files and messages, beside Windows-1252, the text of
// the device: one decoder and one encoder, the conversions between the two, and the forms in
// which bytes from outside may be shown to people.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velko {

// The code point of the UTF-8 character at pos, with pos moved past it; nullopt, with pos left
// where it was, when the bytes there are not one (a stray or missing continuation byte, an
// overlong form, a surrogate, past U+10FFFF, cut short by the end). pos < text.size().
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t &pos);
// Appends the UTF-8 form of a code point (at most U+10FFFF, not a surrogate).
void appendUtf8(std::string &out, char32_t codePoint);

// Windows-1252 text as UTF-8; the five bytes the code page leaves unassigned become U+FFFD.
std::string cp1252ToUtf8(std::string_view text);
// UTF-8 text as Windows-1252; nullopt, with *bad the byte offset of the first character that
// is not valid UTF-8 or has no Windows-1252 byte.
std::optional<std::string> utf8ToCp1252(std::string_view text, std::size_t *bad = nullptr);

// Bytes from outside (a file name, a name read from a map file, a device's answer) as they may
// go into a message or onto one line of output, so that they can neither move the terminal nor
// break the line: valid UTF-8 characters as they are; the backslash, control characters (C0,
// DEL and C1) and bytes that are not UTF-8 as \\, \n, \r, \t or \xNN; cut after maxChars
// characters, with "..." when something was left off. The result is valid UTF-8.
std::string printable(std::string_view bytes, std::size_t maxChars = std::string_view::npos);
// Bytes as valid UTF-8: every byte that is not part of a UTF-8 character becomes U+FFFD.
std::string validUtf8(std::string_view bytes);
// The longest start of text of at most maxBytes that does not end inside a UTF-8 character
// (a byte that is not UTF-8 counts as a character of its own).
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

} // namespace velko
