/*
 * Holds the device's state and applies key presses, card swipes and settings to it. Each accepted
 * input first updates the state and calls onChanged, then passes its result on through onKeySent
 * or onCardRead. Those callbacks may be unset, and are tested before use.
 */
#include "VelkoPadModel.h"

#include "Keys.h"

#include <cctype>

namespace velkopad {

VelkoPadModel::VelkoPadModel() = default;

// Setting a flag to the value it already has notifies nobody.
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

// Clears the display and these six flags; internal echo, CapsLock, the keyboard switch and the
// coverage keep their values.
void VelkoPadModel::reset()
{
    m_display.formFeed();
    m_buzzer = m_keyBeep = m_reader = m_pin = m_echo = m_maskedEcho = false;
    changed();
}

std::uint8_t VelkoPadModel::keyCharacter(int index) const
{
    const KeyDef &key = keyDefs()[static_cast<std::size_t>(index)];
    if (m_capsLock && std::isalpha(key.ch))
        return static_cast<std::uint8_t>(std::toupper(key.ch));
    return key.ch;
}

bool VelkoPadModel::pressKey(int index)
{
    const auto &keys = keyDefs();
    if (index < 0 || static_cast<std::size_t>(index) >= keys.size())
        return false;
    const KeyDef &key = keys[static_cast<std::size_t>(index)];
    if (key.pinPad && !m_pin)
        return false;
    // Counted before the checks below: with the keyboard disabled or the cable out, the press
    // succeeds and is covered, but nothing is echoed or sent.
    m_covered.set(static_cast<std::size_t>(index));
    if (!m_keyboard || !m_plugged) {
        changed();
        return true;
    }
    const std::uint8_t ch = keyCharacter(index);
    if (m_keyBeep && onKeyBeep)
        onKeyBeep();
    // Masked echo wins over the other two, so the real character never reaches the display while
    // it is on.
    if (ch >= 0x20) {
        if (m_maskedEcho)
            m_display.put('*');
        else if (m_echo || m_internalEcho)
            m_display.put(ch);
    } else if (m_internalEcho) {
        switch (ch) {
        case 13:
            m_display.carriageReturn();
            m_display.lineFeed();
            break;
        case 8:
            m_display.backSpace();
            break;
        case 27:
            m_display.formFeed();
            break;
        default:
            break;
        }
    }
    changed();
    if (onKeySent)
        onKeySent(key.vk, ch);
    return true;
}

int VelkoPadModel::coveredCount() const
{
    int count = 0;
    // PIN pad presses are recorded too, but lie beyond this range and are not counted.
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
    // checkCard() yields a problem when the card breaks the rules; a bad read carries no tracks to
    // check.
    if (!bad && checkCard(card))
        return false;
    ++m_swipes;
    changed();
    if (onCardRead)
        onCardRead(bad ? badRead() : readCard(card));
    return true;
}

} // namespace velkopad
