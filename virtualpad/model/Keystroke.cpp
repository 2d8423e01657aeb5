#include "Keystroke.h"

#include "Ascii.h"
#include "Cp1252.h"
#include "Utf8.h"

#include <utility>

namespace velkopad {

namespace {

struct Special
{
    std::string_view fileName; // in map files
    std::string_view shown;    // for people, as the device's legends say it
    unsigned char out;
};
constexpr Special specials[] = {
    {"Enter", "Entra", OutEnter},
    {"Backspace", "Corrige", OutBackspace},
    {"Escape", "Anula", OutEscape},
    {"Tab", "Tab", OutTab},
};

} // namespace

Keystroke keystrokeFor(unsigned char out, bool capsLock)
{
    switch (out) {
    case OutBackspace:
        return {0x08, OutBackspace};
    case OutTab:
        return {0x09, OutTab};
    case OutEnter:
        return {0x0D, OutEnter};
    case OutEscape:
        return {0x1B, OutEscape};
    default:
        break;
    }
    const unsigned char ch = capsLock ? velko::cp1252Upper(out) : out;
    if (ch >= 'a' && ch <= 'z')
        return {static_cast<std::uint8_t>(ch - 0x20), ch};
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ')
        return {ch, ch};
    // The US keyboard's punctuation keys, unshifted.
    static constexpr std::pair<char, std::uint8_t> oem[] = {
        {';', 0xBA}, {'=', 0xBB}, {',', 0xBC},  {'-', 0xBD}, {'.', 0xBE}, {'/', 0xBF},
        {'`', 0xC0}, {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'\'', 0xDE}};
    for (const auto &[c, vk] : oem) {
        if (ch == static_cast<unsigned char>(c))
            return {vk, ch};
    }
    return {0, ch};
}

std::string describeOutput(std::string_view out)
{
    std::string text;
    bool inText = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        const Special *special = nullptr;
        for (const Special &s : specials)
            special = s.out == b ? &s : special;
        if (special || b == ' ') {
            if (!text.empty())
                text += ' ';
            text += special ? special->shown : "Espaço";
            inText = false;
            continue;
        }
        if (!inText && !text.empty())
            text += ' ';
        text += velko::cp1252ToUtf8(out.substr(i, 1));
        inText = true;
    }
    return text;
}

std::optional<unsigned char> outputOfKeyNamed(std::string_view name)
{
    for (const Special &s : specials) {
        if (velko::equalsIgnoringAsciiCase(s.fileName, name))
            return s.out;
    }
    return std::nullopt;
}

} // namespace velkopad
