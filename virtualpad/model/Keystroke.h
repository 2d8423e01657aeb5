// What the PC receives for each byte a key sends: the keystroke table. A key's output is a
// string of Windows-1252 bytes: characters from 32 up, and four control bytes standing for the
// keys without a character (8 Backspace, 9 Tab, 13 Enter, 27 Escape). Each byte becomes one
// keystroke to the PC (a virtual-key code and a character); CapsLock turns small letters into
// capitals there, so a key map holds them as written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkopad {

inline constexpr unsigned char OutBackspace = 8;
inline constexpr unsigned char OutTab = 9;
inline constexpr unsigned char OutEnter = 13;
inline constexpr unsigned char OutEscape = 27;

struct Keystroke
{
    std::uint8_t vk; // Windows virtual-key code; 0 for a character with no key of its own
    std::uint8_t ch; // Windows-1252 character; 8, 9, 13 or 27 for the keys without one
    friend bool operator==(const Keystroke &, const Keystroke &) = default;
};

// The keystroke one output byte makes: letters small, or capital while capsLock is on, with
// the capital's virtual-key code; digits and the space with their own codes; the US keyboard's
// punctuation keys with theirs (, - . / ; = ` [ \ ] '); any other character with code 0.
Keystroke keystrokeFor(unsigned char out, bool capsLock);

// An output for people (UTF-8): its characters, with "Entra", "Corrige", "Anula", "Tab" and
// "Espaço" for the keys without a character and the space, parts joined by spaces
// ("00 Entra"); "" for nothing.
std::string describeOutput(std::string_view out);

// The output byte of a key without a character by the name a map file gives it: "Enter",
// "Backspace", "Escape" or "Tab", in any case; nullopt for any other name.
std::optional<unsigned char> outputOfKeyNamed(std::string_view name);

} // namespace velkopad
