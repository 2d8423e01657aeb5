// The two ways DesktopKeys types with (DesktopKeys.h says how each works).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay; // Xlib's Display

namespace velkopad {

// The X display's test extension. One connection of its own (Xlib), apart from the panel's, used
// by one thread only (DesktopKeys' typing thread).
class XTestWay
{
public:
    using Clock = std::chrono::steady_clock;
    // How long a borrowed key code keeps its character after its last use: a client that reads
    // its keys late (up to about two seconds) still finds the character there, since it looks
    // a key code up in the map as the server has it when it reads the key, not as it was when
    // the key was typed.
    static constexpr auto SpareHold = std::chrono::milliseconds(3000);

    XTestWay() = default;
    XTestWay(const XTestWay &) = delete;
    XTestWay &operator=(const XTestWay &) = delete;
    ~XTestWay() { close(); }

    bool open(const std::string &displayName, std::string *why);
    bool isOpen() const;
    // The connection broke (the server went away): nothing more is asked of it.
    bool lost() const { return m_display && m_lost; }
    void close();
    // False with *why when the byte could not be typed; false with *retryAt set (and *why
    // empty) when every borrowed key code still holds a character typed less than SpareHold
    // ago: try again then. wanted is asked once the display has answered, right before the
    // key goes: a key given up on meanwhile (the display did not answer in time) is not typed.
    bool type(unsigned char ch, std::string *why, Clock::time_point *retryAt,
              const std::function<bool()> &wanted);
    // Borrowed key codes unused for SpareHold (all: every one) back to empty; true when one
    // was.
    bool restoreSpares(bool all = false);
    // When the next borrowed key code is due to be emptied; nullopt when none is borrowed.
    std::optional<Clock::time_point> nextRestore() const;
    // The connection's descriptor, readable when the server has something to say (or went).
    int fd() const;
    // Reads what the server sent: the keyboard map's changes, and a connection that broke.
    void takeEvents();
    // Key codes that a device ended without emptying (killed) left holding its characters:
    // emptied, and their mark taken off the display. How many.
    int reclaimLeftovers();

    // Called by Xlib when the connection breaks.
    void markLost() { m_lost = true; }

private:
    bool readMap(std::string *why);
    // The key code and Shift that make keysym with the display's map now; 0 when none.
    unsigned findKey(unsigned long keysym, bool *shift);
    unsigned borrowKey(unsigned long keysym, std::string *why, Clock::time_point *retryAt);
    bool press(unsigned code, bool shift, std::string *why);
    // Writes on the root window which key codes this process holds, for a later device to
    // empty should this one end without doing it.
    void markBorrowed();

    ::_XDisplay *m_display = nullptr;
    bool m_lost = false;
    std::string m_name;
    int m_minCode = 0;
    int m_maxCode = 0;
    int m_perCode = 0;
    std::vector<unsigned long> m_map; // keysyms, m_perCode per key code from m_minCode
    bool m_mapStale = true;
    unsigned m_shiftCode = 0;
    struct Spare
    {
        unsigned code;
        unsigned long holds; // 0: empty, as found
        Clock::time_point used;
    };
    std::vector<Spare> m_spares;
};

// The kernel's user-space input device: a keyboard of our own, read with a US layout.
class UinputWay
{
public:
    UinputWay() = default;
    UinputWay(const UinputWay &) = delete;
    UinputWay &operator=(const UinputWay &) = delete;
    ~UinputWay() { close(); }

    bool open(const std::string &path, std::string *why);
    bool isOpen() const { return m_fd >= 0; }
    void close();
    bool type(unsigned char ch, std::string *why);

private:
    bool send(int type, int code, int value);

    int m_fd = -1;
    std::string m_path;
    std::chrono::steady_clock::time_point m_created;
};

// A byte of a key's output as a person reads it in a message (UTF-8).
std::string shownByte(unsigned char ch);

} // namespace velkopad
