// Windows-1252, the single-byte text the device library takes and gives, the device's
// display holds and the device's keys send. Plain C++ with no Qt, so the device library, the
// virtual device and the Windows calls share one table.
//
// Every byte is one character. The five bytes the code page leaves unassigned (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) decode to the C1 control characters of the same value, as Windows' own
// conversion does, so any byte string comes back unchanged from a decode and an encode. A
// character the code page cannot hold encodes as '?', Windows' default character; a UTF-16
// surrogate pair is one character, and so is a lone surrogate.
#pragma once

#include <string>
#include <string_view>

namespace velko {

inline constexpr char Cp1252DefaultChar = '?';

// The Unicode code point of a byte.
char16_t cp1252ToUnicode(unsigned char byte);
// The byte that holds a code point, or -1 when the code page has none.
int unicodeToCp1252(char32_t codePoint);
// The capital of a small letter (a-z, š œ ž ÿ, à to þ but for ÷), as CapsLock types it; any
// other byte as it is.
unsigned char cp1252Upper(unsigned char byte);

std::u16string cp1252Decode(std::string_view bytes);
// Characters the code page cannot hold become defaultChar; usedDefault, when given, is set to
// whether any did.
std::string cp1252Encode(std::u16string_view text, char defaultChar = Cp1252DefaultChar,
                         bool *usedDefault = nullptr);

} // namespace velko
