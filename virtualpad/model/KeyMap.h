// What each key of the VELKOPAD sends to the PC. The 44 keyboard keys are programmable, as a
// point-of-sale keyboard's are: each sends one or more characters, or one of the keys that
// type no character (Enter, Backspace, Escape, Tab), or nothing. The PIN pad is not
// programmable: its digits send the digits, Entra sends Enter and Limpa Backspace.
//
// A key's output is a string of Windows-1252 bytes: characters from 32 up, and four control
// bytes standing for the keys without a character (8 Backspace, 9 Tab, 13 Enter, 27 Escape).
// Each byte becomes one keystroke to the PC (a virtual-key code and a character); CapsLock
// turns small letters into capitals there, so the map itself holds them as written.
//
// The default map: small letters a-z on the grey function keys in reading order (F1-F7,
// F9-F15, F17-F23, F25-F29), a space on F30 and a comma on F31; the coloured keys F8 Escape,
// F16 Backspace, F24 Tab and F32 Enter; the number block's digits, "00" as two zeros and ENT
// as Enter. A lab's map file (JSON, see fromJson) changes any of these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkopad {

inline constexpr unsigned char OutBackspace = 8;
inline constexpr unsigned char OutTab = 9;
inline constexpr unsigned char OutEnter = 13;
inline constexpr unsigned char OutEscape = 27;
// The longest output of one key, in characters.
inline constexpr std::size_t MaxKeyOutput = 64;
// The largest map file read.
inline constexpr std::size_t MaxKeyMapFile = 64 * 1024;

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
// Windows-1252 text as UTF-8.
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

class KeyMap
{
public:
    // The default map.
    KeyMap();

    // The output of the key at keyDefs()[index].
    const std::string &output(int index) const;
    // Keyboard keys only; the PIN pad keeps its own outputs.
    void setOutput(int index, std::string output);
    // describeOutput(output(index)).
    std::string describe(int index) const;
    // The map file it was read from; empty for the default map.
    const std::string &source() const { return m_source; }

    // The keyboard keys to press so that the keyboard sends text (Windows-1252 bytes, with 8,
    // 9, 13 and 27 standing for the keys above) while CapsLock is as given: the fewest
    // presses, the earlier key on a tie. nullopt when no sequence does; then *bad (when given)
    // is the offset of the character where typing gets stuck.
    std::optional<std::vector<int>> keysFor(std::string_view text, bool capsLock,
                                            std::size_t *bad = nullptr) const;

    // A map read from a JSON document: one object whose member names are keyboard key names
    // (any case) and whose values say what the key sends: a text ("a", "00", "" for nothing)
    // or an object {"key": "Enter"} (or "Backspace", "Escape", "Tab"). Keys the document does
    // not name keep their default. Texts are UTF-8 in the document and must hold characters
    // of Windows-1252 from the space up, at most MaxKeyOutput of them. nullopt on any fault,
    // with *error saying "line N: ..." and naming the key.
    static std::optional<KeyMap> fromJson(std::string_view json, std::string *error);
    // fromJson on a regular file of at most MaxKeyMapFile bytes (anything else, a FIFO or a
    // device say, is refused without waiting for it); *error starts with the file's path
    // (printable()). The path is used as given, whatever its bytes.
    static std::optional<KeyMap> load(const std::string &path, std::string *error);

private:
    std::vector<std::string> m_outputs; // index as in keyDefs()
    std::string m_source;
};

} // namespace velkopad
