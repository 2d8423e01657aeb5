#include "Keys.h"

#include "Ascii.h"

namespace velkopad {

namespace {

std::vector<KeyDef> makeKeys()
{
    std::vector<KeyDef> keys;
    auto add = [&](std::string_view name, std::string_view legend, KeyColour colour, int row,
                   int column, bool pin = false) {
        keys.push_back({name, legend, colour, pin, row, column, 1});
    };
    static constexpr std::string_view functionKeys[] = {
        "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11",
        "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22",
        "F23", "F24", "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32"};
    for (int i = 0; i < FunctionKeyCount; ++i) {
        // The last key of each row is coloured: red on the top row, yellow below it.
        const KeyColour colour = i % 8 != 7 ? KeyColour::Grey
                                 : i == 7   ? KeyColour::Red
                                            : KeyColour::Yellow;
        add(functionKeys[i], functionKeys[i], colour, i / 8, i % 8);
    }
    static constexpr std::string_view digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int row = 0, d = 7; row < 3; ++row, d -= 3) {
        for (int c = 0; c < 3; ++c)
            add(digits[d + c], digits[d + c], KeyColour::White, row, 9 + c);
    }
    add("0", "0", KeyColour::White, 3, 9);
    add("00", "00", KeyColour::White, 3, 10);
    add("ENT", "ENT", KeyColour::Green, 3, 11);

    static constexpr std::string_view pinNames[] = {"PIN0", "PIN1", "PIN2", "PIN3", "PIN4",
                                                    "PIN5", "PIN6", "PIN7", "PIN8", "PIN9"};
    for (int d = 1; d <= 9; ++d)
        add(pinNames[d], digits[d], KeyColour::White, (d - 1) / 3, (d - 1) % 3, true);
    add("PINCLEAR", "Limpa", KeyColour::Yellow, 3, 0, true);
    add("PIN0", "0", KeyColour::White, 3, 1, true);
    add("PINENTER", "Entra", KeyColour::Green, 3, 2, true);
    return keys;
}

std::string joinNames(bool pinPad)
{
    std::string names;
    for (const KeyDef &key : keyDefs()) {
        if (key.pinPad && !pinPad)
            continue;
        if (!names.empty())
            names += ' ';
        names += key.name;
    }
    return names;
}

} // namespace

KeyPaint keyPaint(KeyColour colour)
{
    // The product picture's key caps (resources/images/velkopad.svg).
    switch (colour) {
    case KeyColour::Red:
        return {"#d9453c", "#8e2a25", "#2a2e33"};
    case KeyColour::Yellow:
        return {"#f2c14e", "#b0882a", "#2a2e33"};
    case KeyColour::White:
        return {"#ffffff", "#a9afb5", "#2a2e33"};
    case KeyColour::Green:
        return {"#4caf50", "#2d6b34", "#2a2e33"};
    case KeyColour::Grey:
        break;
    }
    return {"#dfe3e7", "#8c939b", "#2a2e33"};
}

const std::vector<KeyDef> &keyDefs()
{
    static const std::vector<KeyDef> keys = makeKeys();
    return keys;
}

int keyIndex(std::string_view name)
{
    const auto &keys = keyDefs();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (velko::equalsIgnoringAsciiCase(keys[i].name, name))
            return static_cast<int>(i);
    }
    return -1;
}

const std::string &keyNames(bool pinPad)
{
    static const std::string keyboard = joinNames(false);
    static const std::string all = joinNames(true);
    return pinPad ? all : keyboard;
}

} // namespace velkopad
