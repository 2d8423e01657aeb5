// The device's keys typed into the desktop, as a physical keyboard's arrive, into whatever
// window has the focus: through the X server's test extension (XTEST) where there is an X
// display (an X session, or a Wayland session's Xwayland), otherwise through the kernel's
// user-space input device (/dev/uinput, or $VELKO_UINPUT) where the user may open it.
//
// On X each byte is typed with the key of the display's own keyboard map that makes it (with
// Shift as needed, and against the display's Caps Lock); a character the map does not hold is
// put for the moment on a free key code, which gets its emptiness back once nothing has been
// typed there for a while (XTestWay::SpareHold: a client that reads its keys late still finds
// the character), also when desktop mode is switched off, and at once when the device ends.
// Until then the display's root window names the key codes this process holds, so that a later
// device empties those a killed one left. The
// input device is a keyboard of its own, read with a US layout, so it types the ASCII
// characters and the four keys without a character.
//
// The X connection lives on a thread of its own, which types the bytes handed over in order:
// a display that answers slowly, or not at all (its server stopped), never holds the device's
// event loop. A lot of bytes that has not been typed after StallMs of the display not
// answering fails, and so does every key until the display answers again (Fault::Stalled). A
// display that goes away ends the way, not the device (Fault::Gone): it says so on stderr and
// in its state, and types nothing more until a display answers again (the next key tries).
#pragma once

#include "DesktopKeyboard.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <memory>

namespace velkopad {

class UinputWay;
struct XTyping;

class DesktopKeys : public QObject, public DesktopKeyboard
{
public:
    explicit DesktopKeys(QObject *parent = nullptr);
    ~DesktopKeys() override;

    std::optional<std::string> open(std::string *why) override;
    bool isOpen() const override;
    void close() override;
    bool type(unsigned char ch, std::string *why) override;
    void whenTyped(std::function<void(const std::string &failure)> done) override;

    // How long the display may take to answer one request while keys wait to be typed.
    static constexpr int StallMs = 1500;
    // How long opening a display may take (its message says so).
    static constexpr int OpenWaitMs = 2500;

    Fault fault() const { return m_fault; }

private:
    friend struct XTyping;
    void typingLost(const std::string &why);
    void typingAnswered();
    void lotTyped(std::uint64_t lot, const std::string &failure);
    void checkStall();
    // Every lot waiting fails with why, and what is queued of it is not typed.
    void failWaiting(const std::string &why);
    void setFault(Fault fault, const std::string &why);
    std::string displayShown() const;

    std::shared_ptr<XTyping> m_x;
    std::unique_ptr<UinputWay> m_uinput;
    bool m_xOpen = false;
    std::string m_displayName;
    Fault m_fault = Fault::None;
    // The lot of bytes being handed over; whether any of it went to the X thread.
    std::uint64_t m_lot = 1;
    bool m_lotHasX = false;
    struct Waiting
    {
        std::uint64_t lot;
        std::function<void(const std::string &)> done;
    };
    std::deque<Waiting> m_waiting;
    QTimer m_stallCheck;
};

} // namespace velkopad
