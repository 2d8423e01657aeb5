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
#include "DeviceEvent.h"
#include "Display.h"
#include "KeyMap.h"
#include "Switches.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkopad {

// Where the keys go: to the programs connected through the device library (the library hands
// them to the program's focused window), or to the desktop, typed into whatever window has the
// focus as a physical keyboard's keys are.
enum class KeysTo { Program, Desktop };
// "program" or "desktop", as the option, the control command and the state name them.
std::string_view keysToName(KeysTo to);
std::optional<KeysTo> keysToNamed(std::string_view name);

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
    // Everything the device does, told once it is done (the state already changed).
    std::function<void(const DeviceEvent &)> onEvent;

    Display &display() { return m_display; }
    const Display &display() const { return m_display; }
    // Display commands from the PC go through here so the panel hears of them; op names the
    // command in its event, with its arguments in event.
    template <typename Op> void displayCommand(std::string_view name, DeviceEvent event, Op op)
    {
        op(m_display);
        changed();
        displayEvent(name, std::move(event));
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

    // Each named as the state names it, in its switch event.
    void setBuzzer(bool on) { set(m_buzzer, on, "buzzer"); }
    void setKeyBeep(bool on) { set(m_keyBeep, on, "keybeep"); }
    void setReader(bool on) { set(m_reader, on, "reader"); }
    void setPinPad(bool on) { set(m_pin, on, "pin"); }
    // mode 0: the character; mode 1: "*". The two are independent switches.
    void setEcho(int mode, bool on)
    {
        set(mode ? m_maskedEcho : m_echo, on, mode ? "echoast" : "echo");
    }
    void setInternalEcho(bool on) { set(m_internalEcho, on, "echoint"); }
    void setKeyboardEnabled(bool on) { set(m_keyboard, on, "kbd"); }
    void toggleNumLock() { set(m_numLock, !m_numLock, "numlock"); }
    void toggleCapsLock() { set(m_capsLock, !m_capsLock, "capslock"); }
    void setPlugged(bool on, KeySource source = KeySource::Panel);

    // Display cleared and homed; buzzer, key beep, reader, PIN pad and both echoes off. The
    // keyboard enable, the internal echo and the lock lights stay as they are, and so do the
    // panel's own settings (display size and mode).
    void reset();
    // The state the device is in when it is switched on: display cleared and homed at 40
    // columns wrapping to the top, every switch and light as at power-on (the keyboard
    // enabled, all else off). The key map, the cable and the counters stay.
    void powerOn();
    // A test's fresh device (velkopad-ctl reset): the power-on state with the counters (key
    // coverage, cards read) at zero; the key map kept. One reset event.
    void resetToPowerOn();

    // What the keys send. Replacing the map changes nothing else.
    const KeyMap &keyMap() const { return m_keyMap; }
    void setKeyMap(KeyMap map);

    // Where the keys go; a device setting, kept through resets and the cable, as the key map.
    KeysTo keysTo() const { return m_keysTo; }
    void setKeysTo(KeysTo to);
    // How the keys reach the desktop in desktop mode ("xtest", "uinput"); empty in program
    // mode, and when no way is open (the keys reach nothing then).
    const std::string &desktopWay() const { return m_desktopWay; }
    void setDesktopWay(std::string way);
    // Why the way to the desktop types nothing for now ("gone": its display went away;
    // "stalled": its display does not answer); empty when there is no such fault. A change is a
    // keysfault event.
    const std::string &desktopFault() const { return m_desktopFault; }
    void setDesktopFault(std::string fault);

    // A key of keyDefs() pressed. False when it did nothing (a PIN pad key while the PIN
    // pad is off); true otherwise, even when the disabled keyboard sent nothing.
    bool pressKey(int index, KeySource source = KeySource::Panel);
    // The keystrokes a key sends now (letters follow CapsLock); empty for a key that sends
    // nothing.
    std::vector<Keystroke> keystrokes(int index) const;
    // Presses the keyboard keys whose outputs make text (KeyMap::keysFor). False, with *bad
    // the offset of the character no key sends, when there are none; nothing is pressed then.
    bool typeText(std::string_view text, std::size_t *bad = nullptr,
                  KeySource source = KeySource::Control);
    bool covered(int index) const { return m_covered.test(static_cast<std::size_t>(index)); }
    // Keyboard keys pressed since the coverage was last cleared (the PIN pad not counted).
    int coveredCount() const;
    void clearCoverage();

    // A swipe: counted and sent only while the reader is on and the device plugged in.
    // Returns false when it was not read. Its event names a sample card by its id, and gives
    // the tracks whole only to a reader who asks for card numbers.
    bool swipe(const Card &card, bool bad = false, KeySource source = KeySource::Panel);
    int swipeCount() const { return m_swipes; }

private:
    void set(bool &flag, bool on, std::string_view name);
    // The flag that holds a switch.
    bool &flag(velko::Switch s);
    void changed();
    void emitEvent(DeviceEvent event);
    void displayEvent(std::string_view name, DeviceEvent event);
    void echo(std::uint8_t ch);

    Display m_display;
    KeyMap m_keyMap;
    // The switches and lights: as powerOn() sets them, from the construction on.
    bool m_buzzer;
    bool m_keyBeep;
    bool m_reader;
    bool m_pin;
    bool m_echo;
    bool m_maskedEcho;
    bool m_internalEcho;
    bool m_keyboard;
    bool m_numLock;
    bool m_capsLock;
    bool m_plugged = true;
    KeysTo m_keysTo = KeysTo::Program;
    std::string m_desktopWay;
    std::string m_desktopFault;
    std::bitset<64> m_covered;
    int m_swipes = 0;
};

} // namespace velkopad
