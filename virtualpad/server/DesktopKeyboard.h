// What types the device's keys into the desktop in desktop mode, as a physical keyboard's
// keys arrive: into whatever window has the focus, in any program. The server decides where
// the keys go; the program gives it one of these (the X server's test extension or the kernel's
// user-space input device, desktopkeys/), so the server itself needs no window system.
//
// Typing may take its time (a display server that answers slowly, or not at all while it is
// stopped): the bytes are handed over at once and typed apart from the device's event loop,
// and whenTyped() tells when they have been, so that the device keeps answering meanwhile.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velkopad {

class DesktopKeyboard
{
public:
    // Why the way to the desktop types nothing now, as the state's keysfault field names it.
    enum class Fault {
        None,
        Gone,    // the display went away: nothing is typed until one answers again
        Stalled, // the display has not answered for a while: keys fail at once until it does
    };

    virtual ~DesktopKeyboard() = default;
    // Gets ready to type, if it is not already: the way's name ("xtest", "uinput"), or nullopt
    // with *why saying in one line (Portuguese) why no way is open. Never waits long.
    virtual std::optional<std::string> open(std::string *why) = 0;
    // A way is open (open() succeeded, and nothing has ended it since).
    virtual bool isOpen() const = 0;
    // Lets go of what open() took (the display connection, the input device).
    virtual void close() = 0;
    // Hands over one byte of a key's output to be typed (Windows-1252; 8, 9, 13 and 27 the keys
    // without a character), pressed and released. False, with *why, when it cannot be typed
    // (no way open, a fault); whether it arrived, whenTyped() says.
    virtual bool type(unsigned char ch, std::string *why) = 0;
    // Calls done on the event loop once every byte handed over since the last call has been
    // typed (failure empty) or one failed (why, and the bytes after it in the same lot are
    // not typed): at once when there is nothing to wait for, and never later than a bounded
    // time even when the display does not answer.
    virtual void whenTyped(std::function<void(const std::string &failure)> done) = 0;

    // Called on the event loop when the fault changes, with why (Portuguese) when there is one.
    std::function<void(Fault, const std::string &why)> onFault;
};

// "", "gone" or "stalled", as the state's keysfault field has it.
inline const char *faultName(DesktopKeyboard::Fault fault)
{
    switch (fault) {
    case DesktopKeyboard::Fault::Gone:
        return "gone";
    case DesktopKeyboard::Fault::Stalled:
        return "stalled";
    default:
        return "";
    }
}

} // namespace velkopad
