#include "VelkoPadModel.h"

#include "Keys.h"

namespace velkopad {

VelkoPadModel::VelkoPadModel() = default;

void VelkoPadModel::set(bool &flag, bool on)
{
    if (flag == on)
        return;
    flag = on;
    changed();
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
}

void VelkoPadModel::setDisplayScrolls(bool on)
{
    m_display.setScrolls(on);
    changed();
}

void VelkoPadModel::reset()
{
    m_display.formFeed();
    m_buzzer = m_keyBeep = m_reader = m_pin = m_echo = m_maskedEcho = false;
    changed();
}

void VelkoPadModel::setPlugged(bool on)
{
    if (m_plugged == on)
        return;
    m_plugged = on;
    // Power lost or back: the switches and the display's memory are gone either way; only the
    // keyboard enable comes up on with the power. The key map, the display's size and mode and
    // the test counters are the device's settings, not its state, and stay.
    m_display.formFeed();
    m_buzzer = m_keyBeep = m_reader = m_pin = m_echo = m_maskedEcho = m_internalEcho = false;
    m_numLock = m_capsLock = false;
    m_keyboard = on;
    changed();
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

bool VelkoPadModel::pressKey(int index)
{
    const auto &keys = keyDefs();
    if (index < 0 || static_cast<std::size_t>(index) >= keys.size())
        return false;
    const KeyDef &key = keys[static_cast<std::size_t>(index)];
    if (key.pinPad && !m_pin)
        return false;
    m_covered.set(static_cast<std::size_t>(index));
    if (!m_keyboard || !m_plugged) {
        changed();
        return true;
    }
    if (m_keyBeep && onKeyBeep)
        onKeyBeep();
    const std::vector<Keystroke> strokes = keystrokes(index);
    for (const Keystroke &stroke : strokes)
        echo(stroke.ch);
    changed();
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

bool VelkoPadModel::typeText(std::string_view text, std::size_t *bad)
{
    const auto keys = m_keyMap.keysFor(text, m_capsLock, bad);
    if (!keys)
        return false;
    for (const int index : *keys)
        pressKey(index);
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
}

bool VelkoPadModel::swipe(const Card &card, bool bad)
{
    if (!m_reader || !m_plugged)
        return false;
    if (!bad && checkCard(card))
        return false;
    ++m_swipes;
    changed();
    if (onCardRead)
        onCardRead(bad ? badRead() : readCard(card));
    return true;
}

} // namespace velkopad
