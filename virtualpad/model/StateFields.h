// The device's state as a control connection's STATE answer carries it: one entry per fact, in
// the order the answer sends them, with the kind of value it holds, the model's getter for it
// and, for a switch the panel shows as a lamp, the lamp's texts. The device formats its answer
// from this table, velkopad-ctl checks and prints an answer by it, and the panel lays out its
// lamps by it, so that a field is added, renamed or relabelled in one place. PROTOCOL.md's
// list of the fields is written by hand; a test holds it to this table.
#pragma once

#include "VelkoPadModel.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace velkopad {

enum class StateKind {
    Display, // Windows-1252 text of one of the display's lines
    Name,    // the file system's bytes (the key map's name)
    Number,  // a count or a position: plain decimal, no sign
    Flag,    // 0 or 1
    KeyList, // keyboard key names separated by ","
    Word,    // a short word of small letters, or nothing
};

// What the state is read from: the model, and the programs connected, which the server counts.
struct StateSource
{
    const VelkoPadModel &model;
    int hosts = 0;
};

// A switch the panel shows as a lamp. velkopad-ctl's show names the lamps as the panel does.
struct StateLamp
{
    int slot = -1; // its cell in the panel's grid of lamps, in reading order; -1 for none
    std::string_view caption;    // the lamp's short text
    std::string_view name;       // what it stands for, whatever the caption
    std::string_view objectName; // the panel's widget
    std::string_view litColour = "#2ecc40";
};

struct StateField
{
    std::string_view name; // the key of the answer's key=value field
    StateKind kind;
    std::string (*value)(const StateSource &); // as the answer carries it
    StateLamp lamp = {};
};

inline std::string flagValue(bool on)
{
    return on ? "1" : "0";
}
// The keyboard keys not pressed since the coverage was cleared, in keyDefs() order.
std::string uncoveredKeys(const VelkoPadModel &model);
// The key map file's last path part, bounded so that the answer stays within the protocol's
// field limit, and cut on a character boundary so that a name in UTF-8 stays UTF-8.
std::string keyMapName(const VelkoPadModel &model);

// In the order the device sends them.
inline constexpr std::array<StateField, 25> StateFields = {{
    {"line1", StateKind::Display, [](const StateSource &s) { return s.model.display().line(0); }},
    {"line2", StateKind::Display, [](const StateSource &s) { return s.model.display().line(1); }},
    {"row", StateKind::Number,
     [](const StateSource &s) { return std::to_string(s.model.display().row() + 1); }},
    {"column", StateKind::Number,
     [](const StateSource &s) { return std::to_string(s.model.display().column() + 1); }},
    {"width", StateKind::Number,
     [](const StateSource &s) { return std::to_string(s.model.display().width()); }},
    {"scroll", StateKind::Flag,
     [](const StateSource &s) { return flagValue(s.model.display().scrolls()); }},
    {"buzzer",
     StateKind::Flag,
     [](const StateSource &s) { return flagValue(s.model.buzzer()); },
     {.slot = 2,
      .caption = "Buzzer",
      .name = "Buzzer",
      .objectName = "LampBuzzer",
      .litColour = "#ff4136"}},
    {"keybeep",
     StateKind::Flag,
     [](const StateSource &s) { return flagValue(s.model.keyBeep()); },
     {.slot = 3, .caption = "Bip tecla", .name = "Bip de tecla", .objectName = "LampBipTecla"}},
    {"reader",
     StateKind::Flag,
     [](const StateSource &s) { return flagValue(s.model.reader()); },
     {.slot = 7, .caption = "Leitor", .name = "Leitor de cartão", .objectName = "LampLeitor"}},
    {"pin",
     StateKind::Flag,
     [](const StateSource &s) { return flagValue(s.model.pinPad()); },
     {.slot = 8, .caption = "PIN", .name = "PIN pad", .objectName = "LampPIN"}},
    {"echo",
     StateKind::Flag,
     [](const StateSource &s) { return flagValue(s.model.echo()); },
     {.slot = 4, .caption = "Eco", .name = "Eco", .objectName = "LampEco"}},
    {"echoast",
     StateKind::Flag,
     [](const StateSource &s) { return flagValue(s.model.maskedEcho()); },
     {.slot = 5, .caption = "Eco *", .name = "Eco com asteriscos", .objectName = "LampEcoAst"}},
    {"echoint",
     StateKind::Flag,
     [](const StateSource &s) { return flagValue(s.model.internalEcho()); },
     {.slot = 6, .caption = "Eco int.", .name = "Eco interno", .objectName = "LampEcoInterno"}},
    {"kbd",
     StateKind::Flag,
     [](const StateSource &s) { return flagValue(s.model.keyboardEnabled()); },
     {.slot = 9, .caption = "Teclado", .name = "Teclado habilitado", .objectName = "LampTeclado"}},
    {"numlock",
     StateKind::Flag,
     [](const StateSource &s) { return flagValue(s.model.numLock()); },
     {.slot = 0, .caption = "Num Lock", .name = "Num Lock", .objectName = "LampNumLock"}},
    {"capslock",
     StateKind::Flag,
     [](const StateSource &s) { return flagValue(s.model.capsLock()); },
     {.slot = 1, .caption = "Caps Lock", .name = "Caps Lock", .objectName = "LampCapsLock"}},
    {"plugged", StateKind::Flag, [](const StateSource &s) { return flagValue(s.model.plugged()); }},
    {"hosts", StateKind::Number, [](const StateSource &s) { return std::to_string(s.hosts); }},
    {"covered", StateKind::Number,
     [](const StateSource &s) { return std::to_string(s.model.coveredCount()); }},
    {"swipes", StateKind::Number,
     [](const StateSource &s) { return std::to_string(s.model.swipeCount()); }},
    {"uncovered", StateKind::KeyList, [](const StateSource &s) { return uncoveredKeys(s.model); }},
    {"keymap", StateKind::Name, [](const StateSource &s) { return keyMapName(s.model); }},
    {"keysto", StateKind::Word,
     [](const StateSource &s) { return std::string(keysToName(s.model.keysTo())); }},
    {"keysvia", StateKind::Word, [](const StateSource &s) { return s.model.desktopWay(); }},
    {"keysfault", StateKind::Word, [](const StateSource &s) { return s.model.desktopFault(); }},
}};

// The field of that name, or null.
const StateField *stateField(std::string_view name);
// The fields the panel shows as lamps, in the order of their slots.
const std::vector<const StateField *> &stateLamps();

// The answer's key=value fields, in the table's order.
std::vector<std::string> formatState(const StateSource &source);
// Whether a value is one a field of this kind can hold.
bool validStateValue(StateKind kind, std::string_view value);
// The key names in a KeyList value; none for an empty one.
std::vector<std::string> keyListNames(std::string_view value);

} // namespace velkopad
