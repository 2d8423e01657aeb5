#include "VelkoPadModel.h"

#include "Keys.h"

#include <algorithm>

namespace velkopad {

namespace {

std::string_view sourceName(KeySource source)
{
    return source == KeySource::Control ? "control" : "panel";
}

} // namespace

std::string_view keysToName(KeysTo to)
{
    return to == KeysTo::Desktop ? "desktop" : "program";
}

std::optional<KeysTo> keysToNamed(std::string_view name)
{
    if (name == "program")
        return KeysTo::Program;
    if (name == "desktop")
        return KeysTo::Desktop;
    return std::nullopt;
}

VelkoPadModel::VelkoPadModel()
{
    powerOn();
}

void VelkoPadModel::setKeysTo(KeysTo to)
{
    if (m_keysTo == to)
        return;
    m_keysTo = to;
    changed();
    DeviceEvent event{"switch", {}, {}};
    event.fields.text("name", "keysto").text("value", keysToName(to));
    emitEvent(std::move(event));
}

void VelkoPadModel::setDesktopWay(std::string way)
{
    if (m_desktopWay == way)
        return;
    m_desktopWay = std::move(way);
    changed();
}

void VelkoPadModel::setDesktopFault(std::string fault)
{
    if (m_desktopFault == fault)
        return;
    m_desktopFault = std::move(fault);
    changed();
    DeviceEvent event{"keysfault", {}, {}};
    event.fields.text("value", m_desktopFault);
    emitEvent(std::move(event));
}

void VelkoPadModel::set(bool &flag, bool on, std::string_view name)
{
    if (flag == on)
        return;
    flag = on;
    changed();
    DeviceEvent event{"switch", {}, {}};
    event.fields.text("name", name).flag("value", on);
    emitEvent(std::move(event));
}

bool &VelkoPadModel::flag(velko::Switch s)
{
    switch (s) {
    case velko::Switch::Buzzer:
        return m_buzzer;
    case velko::Switch::KeyBeep:
        return m_keyBeep;
    case velko::Switch::Reader:
        return m_reader;
    case velko::Switch::PinPad:
        return m_pin;
    case velko::Switch::Echo:
        return m_echo;
    case velko::Switch::MaskedEcho:
        return m_maskedEcho;
    case velko::Switch::InternalEcho:
        return m_internalEcho;
    case velko::Switch::Keyboard:
        break;
    }
    return m_keyboard;
}

void VelkoPadModel::emitEvent(DeviceEvent event)
{
    if (onEvent)
        onEvent(event);
}

// The display's two lines and cursor as a command left them.
void VelkoPadModel::displayEvent(std::string_view name, DeviceEvent event)
{
    if (!onEvent)
        return;
    event.type = "display";
    JsonMembers fields;
    fields.text("op", name);
    if (!event.fields.empty())
        fields.raw("args", event.fields.object());
    fields.cp1252("line1", m_display.line(0))
        .cp1252("line2", m_display.line(1))
        .number("row", m_display.row() + 1)
        .number("column", m_display.column() + 1);
    event.fields = std::move(fields);
    emitEvent(std::move(event));
}

void VelkoPadModel::changed()
{
    if (onChanged)
        onChanged();
}

void VelkoPadModel::setDisplayWidth(int width)
{
    m_display.setWidth(width);
    changed();
    DeviceEvent event{"switch", {}, {}};
    event.fields.text("name", "width").number("value", width);
    emitEvent(std::move(event));
}

void VelkoPadModel::setDisplayScrolls(bool on)
{
    const bool was = m_display.scrolls();
    m_display.setScrolls(on);
    changed();
    if (was != on) {
        DeviceEvent event{"switch", {}, {}};
        event.fields.text("name", "scroll").flag("value", on);
        emitEvent(std::move(event));
    }
}

void VelkoPadModel::reset()
{
    m_display.formFeed();
    for (velko::Switch s : velko::SwitchesOffAtReset)
        flag(s) = false;
    changed();
    DeviceEvent event{"reset", {}, {}};
    event.fields.text("source", "program");
    emitEvent(std::move(event));
}

void VelkoPadModel::powerOn()
{
    m_display = Display();
    for (std::size_t i = 0; i < velko::SwitchCount; ++i) {
        const auto s = static_cast<velko::Switch>(i);
        flag(s) = velko::onAtPowerOn(s);
    }
    m_numLock = m_capsLock = false;
}

void VelkoPadModel::resetToPowerOn()
{
    powerOn();
    m_covered.reset();
    m_swipes = 0;
    changed();
    DeviceEvent event{"reset", {}, {}};
    event.fields.text("source", "control");
    emitEvent(std::move(event));
}

void VelkoPadModel::setPlugged(bool on, KeySource source)
{
    if (m_plugged == on)
        return;
    m_plugged = on;
    // Power lost or back: the switches and the display's memory are gone either way. The
    // display's size and mode, set on the panel, are the device's settings and stay, as the key
    // map and the test counters do; unplugged, not even the keyboard enable is lit.
    const int width = m_display.width();
    const bool scrolls = m_display.scrolls();
    powerOn();
    m_display.setWidth(width);
    m_display.setScrolls(scrolls);
    m_keyboard = on;
    changed();
    DeviceEvent event{on ? "plug" : "unplug", {}, {}};
    event.fields.text("source", sourceName(source));
    emitEvent(std::move(event));
}

void VelkoPadModel::setKeyMap(KeyMap map)
{
    m_keyMap = std::move(map);
    changed();
}

std::vector<Keystroke> VelkoPadModel::keystrokes(int index) const
{
    std::vector<Keystroke> strokes;
    for (const char c : m_keyMap.output(index))
        strokes.push_back(keystrokeFor(static_cast<unsigned char>(c), m_capsLock));
    return strokes;
}

bool VelkoPadModel::pressKey(int index, KeySource source)
{
    const auto &keys = keyDefs();
    if (index < 0 || static_cast<std::size_t>(index) >= keys.size())
        return false;
    const KeyDef &key = keys[static_cast<std::size_t>(index)];
    if (key.pinPad && !m_pin)
        return false;
    m_covered.set(static_cast<std::size_t>(index));
    DeviceEvent event{"key", {}, {}};
    const std::string_view sourceText = source == KeySource::Control ? "control"
                                        : key.pinPad                 ? "pinpad"
                                                                     : "panel";
    event.fields.text("name", key.name).text("source", sourceText);
    if (!m_keyboard || !m_plugged) {
        changed();
        event.fields.text("text", "").raw("keys", "[]");
        emitEvent(std::move(event));
        return true;
    }
    const bool beeps = m_keyBeep;
    if (beeps && onKeyBeep)
        onKeyBeep();
    const std::vector<Keystroke> strokes = keystrokes(index);
    for (const Keystroke &stroke : strokes)
        echo(stroke.ch);
    changed();
    // What the masked echo hides from the display (a PIN) the event hides too, as a card's
    // number: each character a "*" with no key code, and the key's name (which says the digit)
    // a "*"; whole only for a reader who asks.
    const bool secret =
        m_maskedEcho && std::any_of(strokes.begin(), strokes.end(),
                                    [](const Keystroke &s) { return s.ch >= 0x20; });
    std::string text, sent, maskedText, maskedSent;
    for (const Keystroke &stroke : strokes) {
        const bool hidden = stroke.ch >= 0x20;
        text += static_cast<char>(stroke.ch);
        maskedText += hidden ? '*' : static_cast<char>(stroke.ch);
        sent += (sent.empty() ? "{" : ",{") +
                JsonMembers().number("vk", stroke.vk).number("ch", stroke.ch).members() + "}";
        maskedSent += (maskedSent.empty() ? "{" : ",{") +
                      JsonMembers()
                          .number("vk", hidden ? 0 : stroke.vk)
                          .number("ch", hidden ? '*' : stroke.ch)
                          .members() +
                      "}";
    }
    if (secret) {
        event.shownFields = event.fields;
        event.shownFields.cp1252("text", text).raw("keys", "[" + sent + "]");
        event.fields = JsonMembers()
                           .text("name", "*")
                           .text("source", sourceText)
                           .cp1252("text", maskedText)
                           .raw("keys", "[" + maskedSent + "]")
                           .flag("masked", true);
    } else {
        event.fields.cp1252("text", text).raw("keys", "[" + sent + "]");
    }
    if (beeps) {
        DeviceEvent beep{"beep", {}, {}};
        beep.fields.text("kind", "key");
        emitEvent(std::move(beep));
    }
    emitEvent(std::move(event));
    if (onKeySent) {
        for (const Keystroke &stroke : strokes)
            onKeySent(stroke.vk, stroke.ch);
    }
    return true;
}

void VelkoPadModel::echo(std::uint8_t ch)
{
    if (ch >= 0x20) {
        if (m_maskedEcho)
            m_display.put('*');
        else if (m_echo || m_internalEcho)
            m_display.put(ch);
        return;
    }
    if (!m_internalEcho)
        return;
    switch (ch) {
    case OutEnter:
        m_display.carriageReturn();
        m_display.lineFeed();
        break;
    case OutBackspace:
        m_display.backSpace();
        break;
    case OutEscape:
        m_display.formFeed();
        break;
    default:
        break;
    }
}

bool VelkoPadModel::typeText(std::string_view text, std::size_t *bad, KeySource source)
{
    const auto keys = m_keyMap.keysFor(text, m_capsLock, bad);
    if (!keys)
        return false;
    for (const int index : *keys)
        pressKey(index, source);
    return true;
}

int VelkoPadModel::coveredCount() const
{
    int count = 0;
    for (int i = 0; i < KeyboardKeyCount; ++i)
        count += covered(i) ? 1 : 0;
    return count;
}

void VelkoPadModel::clearCoverage()
{
    m_covered.reset();
    changed();
    emitEvent({"coverage", {}, {}});
}

bool VelkoPadModel::swipe(const Card &card, bool bad, KeySource source)
{
    if (!m_reader || !m_plugged)
        return false;
    if (!bad && checkCard(card))
        return false;
    ++m_swipes;
    changed();
    if (bad) {
        DeviceEvent event{"badread", {}, {}};
        event.fields.text("source", sourceName(source));
        emitEvent(std::move(event));
    } else if (onEvent) {
        DeviceEvent event{"card", {}, {}};
        const std::string number = cardNumber(card);
        std::string tracks;
        const std::string *data[] = {&card.track1, &card.track2, &card.track3};
        for (int i = 0; i < 3; ++i) {
            if (!data[i]->empty())
                tracks += (tracks.empty() ? "" : ",") + std::to_string(i + 1);
        }
        event.fields.text("number", maskCardNumber(number)).raw("tracks", "[" + tracks + "]");
        event.shownFields.text("number", number).raw("tracks", "[" + tracks + "]");
        event.fields.text("source", sourceName(source));
        event.shownFields.text("source", sourceName(source));
        // A sample's numbers are test numbers, named by its id; any other card's tracks go
        // whole only to a reader who asks for card numbers, so that it can be swiped again.
        for (const CardPreset &preset : cardPresets()) {
            if (!preset.bad && preset.card.track1 == card.track1 &&
                preset.card.track2 == card.track2 && preset.card.track3 == card.track3) {
                event.fields.text("sample", preset.id);
                event.shownFields.text("sample", preset.id);
            }
        }
        for (int i = 0; i < 3; ++i) {
            if (!data[i]->empty())
                event.shownFields.text("track" + std::to_string(i + 1), *data[i]);
        }
        emitEvent(std::move(event));
    }
    if (onCardRead)
        onCardRead(bad ? badRead() : readCard(card));
    return true;
}

} // namespace velkopad
