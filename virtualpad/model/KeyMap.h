// What each key of the VELKOPAD sends to the PC. The 44 keyboard keys are programmable, as a
// point-of-sale keyboard's are: each sends one or more characters, or one of the keys that
// type no character (Enter, Backspace, Escape, Tab), or nothing. The PIN pad is not
// programmable: its digits send the digits, Entra sends Enter and Limpa Backspace. A key's
// output is a string of Windows-1252 bytes, as the keystroke table (Keystroke.h) takes them.
//
// The default map: small letters a-z on the grey function keys in reading order (F1-F7,
// F9-F15, F17-F23, F25-F29), a space on F30 and a comma on F31; the coloured keys F8 Escape,
// F16 Backspace, F24 Tab and F32 Enter; the number block's digits, "00" as two zeros and ENT
// as Enter. A lab's map file (JSON, see fromJson) changes any of these.
#pragma once

#include "Keystroke.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkopad {

// The longest output of one key, in characters.
inline constexpr std::size_t MaxKeyOutput = 64;
// The largest map file read.
inline constexpr std::size_t MaxKeyMapFile = 64 * 1024;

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
