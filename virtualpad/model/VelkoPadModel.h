// The virtual VELKOPAD with no user interface: display, lights, buzzer, switches, keys and
// card reader, and what a key press or a swipe does with them. The panel shows it, the
// socket server feeds it the library's commands and carries its events to the PC. Single
// threaded: everything runs on the device program's event loop.
//
// A key press sends the keystrokes its output in the key map makes, one after the other.
// Echo on the display, for every keystroke the keyboard sends (printable characters only):
// "*" while the masked echo is on, whatever else is on (a PIN is never shown); else the
// character while the plain echo or the internal echo is on. The internal echo also makes
// the device act on its own display for the keystrokes without a character, as a terminal
// would: Enter starts the next line, Backspace erases left, Escape clears the display.
#pragma once

#include "CardEncoder.h"
#include "Display.h"
#include "KeyMap.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkopad {

class VelkoPadModel
{
public:
    VelkoPadModel();

    // Called after every change of anything the panel shows.
    std::function<void()> onChanged;
    // A key went to the PC (virtual-key code, Windows-1252 character).
    std::function<void(std::uint8_t vk, std::uint8_t ch)> onKeySent;
    // A card was read and goes to the PC.
    std::function<void(const CardRead &)> onCardRead;
    // The short key beep sounds.
    std::function<void()> onKeyBeep;

    Display &display() { return m_display; }
    const Display &display() const { return m_display; }
    // Display commands from the PC go through here so the panel hears of them.
    template <typename Op> void displayCommand(Op op)
    {
        op(m_display);
        changed();
    }
    void setDisplayWidth(int width);
    void setDisplayScrolls(bool on);

    bool buzzer() const { return m_buzzer; }
    bool keyBeep() const { return m_keyBeep; }
    bool reader() const { return m_reader; }
    bool pinPad() const { return m_pin; }
    bool echo() const { return m_echo; }
    bool maskedEcho() const { return m_maskedEcho; }
    bool internalEcho() const { return m_internalEcho; }
    bool keyboardEnabled() const { return m_keyboard; }
    bool numLock() const { return m_numLock; }
    bool capsLock() const { return m_capsLock; }
    // The cable, which also carries the keyboard's power: while unplugged nothing reaches the
    // PC, the PC cannot connect, the display is blank and every light is off; plugged back,
    // the keyboard starts as it does when switched on (display blank, keyboard enabled,
    // everything else off) and the PC tells it again what it wants.
    bool plugged() const { return m_plugged; }

    void setBuzzer(bool on) { set(m_buzzer, on); }
    void setKeyBeep(bool on) { set(m_keyBeep, on); }
    void setReader(bool on) { set(m_reader, on); }
    void setPinPad(bool on) { set(m_pin, on); }
    // mode 0: the character; mode 1: "*". The two are independent switches.
    void setEcho(int mode, bool on) { set(mode ? m_maskedEcho : m_echo, on); }
    void setInternalEcho(bool on) { set(m_internalEcho, on); }
    void setKeyboardEnabled(bool on) { set(m_keyboard, on); }
    void toggleNumLock() { set(m_numLock, !m_numLock); }
    void toggleCapsLock() { set(m_capsLock, !m_capsLock); }
    void setPlugged(bool on);

    // Display cleared and homed; buzzer, key beep, reader, PIN pad and both echoes off. The
    // keyboard enable, the internal echo and the lock lights stay as they are, and so do the
    // panel's own settings (display size and mode).
    void reset();

    // What the keys send. Replacing the map changes nothing else.
    const KeyMap &keyMap() const { return m_keyMap; }
    void setKeyMap(KeyMap map);

    // A key of keyDefs() pressed. False when it did nothing (a PIN pad key while the PIN
    // pad is off); true otherwise, even when the disabled keyboard sent nothing.
    bool pressKey(int index);
    // The keystrokes a key sends now (letters follow CapsLock); empty for a key that sends
    // nothing.
    std::vector<Keystroke> keystrokes(int index) const;
    // Presses the keyboard keys whose outputs make text (KeyMap::keysFor). False, with *bad
    // the offset of the character no key sends, when there are none; nothing is pressed then.
    bool typeText(std::string_view text, std::size_t *bad = nullptr);
    bool covered(int index) const { return m_covered.test(static_cast<std::size_t>(index)); }
    // Keyboard keys pressed since the coverage was last cleared (the PIN pad not counted).
    int coveredCount() const;
    void clearCoverage();

    // A swipe: counted and sent only while the reader is on and the device plugged in.
    // Returns false when it was not read.
    bool swipe(const Card &card, bool bad = false);
    int swipeCount() const { return m_swipes; }

private:
    void set(bool &flag, bool on);
    void changed();
    void echo(std::uint8_t ch);

    Display m_display;
    KeyMap m_keyMap;
    bool m_buzzer = false;
    bool m_keyBeep = false;
    bool m_reader = false;
    bool m_pin = false;
    bool m_echo = false;
    bool m_maskedEcho = false;
    bool m_internalEcho = false;
    bool m_keyboard = true;
    bool m_numLock = false;
    bool m_capsLock = false;
    bool m_plugged = true;
    std::bitset<64> m_covered;
    int m_swipes = 0;
};

} // namespace velkopad
