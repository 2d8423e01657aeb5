#include "Ways.h"

#include "Cp1252.h"
#include "Utf8.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace velkopad {

namespace {

// At most this many key codes are borrowed at once for characters the map does not hold (every
// empty one, on most displays).
constexpr std::size_t MaxSpares = 64;
constexpr auto OpenWait = std::chrono::seconds(2);
// The root window's property that names the key codes a device holds: triples of (process, key
// code, the keysym put there), CARDINAL.
constexpr const char *BorrowedProperty = "_VELKOPAD_BORROWED_KEYCODES";

// Protocol errors on our connection are the key's failure: Xlib's default handler would end
// the process. Errors on any other connection of the process (Qt's) go to the handler that was
// there before. The same for a connection that breaks: Xlib's default (and Qt's) ends the
// process; ours returns, and the connection's exit handler marks the way lost. Our connection
// is used on one thread only, the one these handlers then run on.
std::atomic<::Display *> errorsOf{nullptr};
std::mutex handlersMutex;
bool handlersSet = false;
XErrorHandler previousHandler = nullptr;
XIOErrorHandler previousIoHandler = nullptr;
int lastError = 0;

int onXError(::Display *display, XErrorEvent *event)
{
    if (display == errorsOf.load()) {
        lastError = event->error_code;
        return 0;
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

int onIoError(::Display *display)
{
    if (display == errorsOf.load())
        return 0; // the exit handler follows, and returns
    return previousIoHandler ? previousIoHandler(display) : 0;
}

void onIoErrorExit(::Display *, void *way)
{
    // Returning here, rather than the default exit, leaves the device running without the way.
    static_cast<XTestWay *>(way)->markLost();
}

void setHandlers()
{
    const std::lock_guard lock(handlersMutex);
    if (handlersSet)
        return;
    previousHandler = XSetErrorHandler(onXError);
    previousIoHandler = XSetIOErrorHandler(onIoError);
    handlersSet = true;
}

bool alive(long pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// XOpenDisplay on a thread of its own, waited for a bounded time: a display name that names
// a host that does not answer must not stall the device. A connection that comes too late is
// closed by that thread.
::Display *openDisplay(const std::string &name, bool *timedOut)
{
    struct Opening
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        ::Display *display = nullptr;
    };
    auto opening = std::make_shared<Opening>();
    std::thread([opening, name] {
        ::Display *display = XOpenDisplay(name.c_str());
        const std::lock_guard lock(opening->mutex);
        if (opening->abandoned) {
            if (display)
                XCloseDisplay(display);
            return;
        }
        opening->display = display;
        opening->finished = true;
        opening->done.notify_all();
    }).detach();
    std::unique_lock lock(opening->mutex);
    if (!opening->done.wait_for(lock, OpenWait, [&] { return opening->finished; })) {
        opening->abandoned = true;
        *timedOut = true;
        return nullptr;
    }
    return opening->display;
}

// The keysym of a byte: the four keys without a character, Latin-1 as itself, the rest of
// Windows-1252 as its Unicode keysym.
KeySym keysymOf(unsigned char ch)
{
    switch (ch) {
    case 8:
        return XK_BackSpace;
    case 9:
        return XK_Tab;
    case 13:
        return XK_Return;
    case 27:
        return XK_Escape;
    default:
        break;
    }
    const char16_t u = velko::cp1252ToUnicode(ch);
    if ((u >= 0x20 && u <= 0x7e) || (u >= 0xa0 && u <= 0xff))
        return KeySym(u);
    if (u < 0x100)
        return NoSymbol; // control characters and the code page's unassigned bytes
    return KeySym(0x01000000 | u);
}

} // namespace

std::string shownByte(unsigned char ch)
{
    return velko::cp1252ToUtf8(std::string(1, char(ch)));
}

bool XTestWay::open(const std::string &displayName, std::string *why)
{
    close();
    m_name = displayName;
    const std::string shown = "a tela X \"" + velko::printable(displayName) + "\"";
    bool timedOut = false;
    m_display = openDisplay(displayName, &timedOut);
    if (!m_display) {
        *why = shown + (timedOut ? " não respondeu em 2 s" : " não abriu");
        return false;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
        *why = shown + " não tem a extensão XTEST";
        XCloseDisplay(m_display);
        m_display = nullptr;
        return false;
    }
    m_lost = false;
    setHandlers();
    XSetIOErrorExitHandler(m_display, onIoErrorExit, this);
    errorsOf = m_display;
    // Fake input keeps working while another client grabs the server.
    XTestGrabControl(m_display, True);
    m_mapStale = true;
    if (!readMap(why)) {
        close();
        return false;
    }
    return true;
}

bool XTestWay::isOpen() const
{
    return m_display && !m_lost;
}

void XTestWay::close()
{
    if (!m_display)
        return;
    // A connection Xlib has given up on is left as it is: Xlib must not touch it again.
    if (!m_lost) {
        restoreSpares(true);
        if (!m_lost)
            XCloseDisplay(m_display);
    }
    ::Display *ours = m_display;
    errorsOf.compare_exchange_strong(ours, nullptr);
    m_display = nullptr;
    m_spares.clear();
    m_map.clear();
}

void XTestWay::takeEvents()
{
    // The only events a connection with no windows gets are the map's changes (the desktop's
    // layout switched, or our own borrowing).
    while (!m_lost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            m_mapStale = true;
        }
    }
}

bool XTestWay::readMap(std::string *why)
{
    if (!m_mapStale)
        return true;
    XDisplayKeycodes(m_display, &m_minCode, &m_maxCode);
    int per = 0;
    KeySym *syms =
        XGetKeyboardMapping(m_display, KeyCode(m_minCode), m_maxCode - m_minCode + 1, &per);
    if (!syms || m_lost) {
        *why = "a tela X \"" + velko::printable(m_name) + "\" não deu o mapa do teclado";
        return false;
    }
    m_perCode = per;
    m_map.assign(syms, syms + std::size_t(per) * std::size_t(m_maxCode - m_minCode + 1));
    XFree(syms);
    m_mapStale = false;
    m_shiftCode = XKeysymToKeycode(m_display, XK_Shift_L);
    if (!m_shiftCode)
        m_shiftCode = XKeysymToKeycode(m_display, XK_Shift_R);
    // Key codes with nothing on them, from the top: the ones to borrow. Those borrowed keep
    // their place in the list; an empty one that something else has filled meanwhile (another
    // device, a layout switch) is not ours to take any more.
    std::erase_if(m_spares, [&](const Spare &s) {
        const auto *row = &m_map[std::size_t(int(s.code) - m_minCode) * std::size_t(per)];
        return s.holds == 0 && !std::all_of(row, row + per, [](KeySym k) { return k == NoSymbol; });
    });
    const auto held = [&](unsigned code) {
        return std::any_of(m_spares.begin(), m_spares.end(),
                           [&](const Spare &s) { return s.code == code; });
    };
    for (int code = m_maxCode; code >= m_minCode && m_spares.size() < MaxSpares; --code) {
        const auto *row = &m_map[std::size_t(code - m_minCode) * std::size_t(per)];
        if (std::all_of(row, row + per, [](KeySym s) { return s == NoSymbol; }) &&
            !held(unsigned(code)))
            m_spares.push_back({unsigned(code), 0, {}});
    }
    return true;
}

unsigned XTestWay::findKey(unsigned long keysym, bool *shift)
{
    // The group in use picks the columns of the core map (the first two groups); locked Caps
    // Lock turns the letters' case, as it does for a person's keys.
    XkbStateRec state{};
    int group = 0;
    bool capsLocked = false;
    if (XkbGetState(m_display, XkbUseCoreKbd, &state) == Success) {
        group = state.group;
        capsLocked = (state.locked_mods & LockMask) != 0;
    }
    const int column = group * 2;
    if (column + 1 >= m_perCode)
        return 0;
    for (int code = m_minCode; code <= m_maxCode; ++code) {
        const KeySym *row = &m_map[std::size_t(code - m_minCode) * std::size_t(m_perCode)];
        KeySym plain = row[column], shifted = row[column + 1];
        KeySym lower = plain, upper = plain;
        XConvertCase(plain, &lower, &upper);
        if (shifted == NoSymbol) {
            plain = lower;
            shifted = upper;
        }
        const bool letter = lower != upper;
        for (const bool withShift : {false, true}) {
            if ((withShift ? shifted : plain) == keysym) {
                *shift = withShift != (letter && capsLocked);
                return unsigned(code);
            }
        }
    }
    return 0;
}

unsigned XTestWay::borrowKey(unsigned long keysym, std::string *why, Clock::time_point *retryAt)
{
    const auto now = Clock::now();
    for (Spare &spare : m_spares) {
        if (spare.holds == keysym) {
            spare.used = now;
            return spare.code;
        }
    }
    if (m_spares.empty()) {
        *why = "não há código de tecla livre na tela X para esse caractere";
        return 0;
    }
    // An empty one, else the one unused longest, once no key typed on it may still be unread.
    Spare &spare =
        *std::min_element(m_spares.begin(), m_spares.end(), [](const Spare &a, const Spare &b) {
            return (a.holds != 0) != (b.holds != 0) ? a.holds == 0 : a.used < b.used;
        });
    if (spare.holds != 0 && now - spare.used < SpareHold) {
        *retryAt = spare.used + SpareHold;
        return 0;
    }
    std::vector<KeySym> row(std::size_t(m_perCode), keysym);
    lastError = 0;
    XChangeKeyboardMapping(m_display, int(spare.code), m_perCode, row.data(), 1);
    XSync(m_display, False);
    if (lastError || m_lost) {
        *why = "a tela X recusou o código de tecla para esse caractere";
        return 0;
    }
    spare.holds = keysym;
    spare.used = now;
    std::copy(row.begin(), row.end(),
              m_map.begin() + std::ptrdiff_t(spare.code - unsigned(m_minCode)) * m_perCode);
    markBorrowed();
    return spare.code;
}

bool XTestWay::restoreSpares(bool all)
{
    if (!m_display || m_lost)
        return false;
    bool any = false;
    const auto now = Clock::now();
    std::vector<KeySym> empty(std::size_t(m_perCode), NoSymbol);
    for (Spare &spare : m_spares) {
        if (spare.holds == 0 || (!all && now - spare.used < SpareHold))
            continue;
        XChangeKeyboardMapping(m_display, int(spare.code), m_perCode, empty.data(), 1);
        std::copy(empty.begin(), empty.end(),
                  m_map.begin() + std::ptrdiff_t(spare.code - unsigned(m_minCode)) * m_perCode);
        spare.holds = 0;
        any = true;
    }
    if (any) {
        markBorrowed();
        XSync(m_display, False);
    }
    return any;
}

std::optional<XTestWay::Clock::time_point> XTestWay::nextRestore() const
{
    std::optional<Clock::time_point> next;
    for (const Spare &spare : m_spares) {
        if (spare.holds != 0 && (!next || spare.used + SpareHold < *next))
            next = spare.used + SpareHold;
    }
    return next;
}

int XTestWay::fd() const
{
    return m_display && !m_lost ? ConnectionNumber(m_display) : -1;
}

namespace {

// The (process, key code, keysym) triples of the mark; empty when there is none.
std::vector<long> readMark(::Display *display, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<long> pairs;
    if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 4096, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && data) {
        // Xlib hands 32-bit items as longs.
        const long *items = reinterpret_cast<const long *>(data);
        pairs.assign(items, items + count - count % 3);
    }
    if (data)
        XFree(data);
    return pairs;
}

void writeMark(::Display *display, Atom property, const std::vector<long> &pairs)
{
    if (pairs.empty())
        XDeleteProperty(display, DefaultRootWindow(display), property);
    else
        XChangeProperty(display, DefaultRootWindow(display), property, XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(pairs.data()),
                        int(pairs.size()));
}

} // namespace

void XTestWay::markBorrowed()
{
    // Read, changed and written back with the server held, as other devices on the display
    // keep their own pairs in the same mark.
    const Atom property = XInternAtom(m_display, BorrowedProperty, False);
    const long self = long(::getpid());
    XGrabServer(m_display);
    std::vector<long> pairs;
    const std::vector<long> found = readMark(m_display, property);
    for (std::size_t i = 0; i + 2 < found.size(); i += 3) {
        if (found[i] != self)
            pairs.insert(pairs.end(), {found[i], found[i + 1], found[i + 2]});
    }
    for (const Spare &spare : m_spares) {
        if (spare.holds != 0)
            pairs.insert(pairs.end(), {self, long(spare.code), long(spare.holds)});
    }
    writeMark(m_display, property, pairs);
    XUngrabServer(m_display);
    XFlush(m_display);
}

int XTestWay::reclaimLeftovers()
{
    if (!isOpen())
        return 0;
    const Atom property = XInternAtom(m_display, BorrowedProperty, False);
    XGrabServer(m_display);
    const std::vector<long> found = readMark(m_display, property);
    std::vector<long> kept;
    std::vector<KeySym> empty(std::size_t(m_perCode), NoSymbol);
    int emptied = 0;
    for (std::size_t i = 0; i + 2 < found.size(); i += 3) {
        const long pid = found[i], code = found[i + 1];
        const auto keysym = KeySym(found[i + 2]);
        if (alive(pid) && pid != long(::getpid())) {
            kept.insert(kept.end(), {pid, code, found[i + 2]});
            continue;
        }
        if (code < m_minCode || code > m_maxCode)
            continue;
        // Only a key code still holding the character the device put there and nothing else:
        // one the desktop has given keys of its own since is left alone.
        const auto *row = &m_map[std::size_t(code - m_minCode) * std::size_t(m_perCode)];
        if (row[0] != keysym || !std::all_of(row, row + m_perCode, [&](KeySym k) {
                return k == keysym || k == NoSymbol;
            }))
            continue;
        XChangeKeyboardMapping(m_display, int(code), m_perCode, empty.data(), 1);
        ++emptied;
    }
    if (kept.size() != found.size())
        writeMark(m_display, property, kept);
    XUngrabServer(m_display);
    XSync(m_display, False);
    if (emptied) {
        m_mapStale = true;
        std::string why;
        readMap(&why);
    }
    return emptied;
}

bool XTestWay::press(unsigned code, bool shift, std::string *why)
{
    lastError = 0;
    if (shift)
        XTestFakeKeyEvent(m_display, m_shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(m_display, m_shiftCode, False, CurrentTime);
    XSync(m_display, False);
    if (m_lost) {
        *why = "a tela X \"" + velko::printable(m_name) + "\" fechou";
        return false;
    }
    if (lastError) {
        *why = "a tela X recusou a tecla (erro " + std::to_string(lastError) + ")";
        return false;
    }
    return true;
}

bool XTestWay::type(unsigned char ch, std::string *why, Clock::time_point *retryAt,
                    const std::function<bool()> &wanted)
{
    if (!isOpen()) {
        *why = "a tela X \"" + velko::printable(m_name) + "\" fechou";
        return false;
    }
    const KeySym keysym = keysymOf(ch);
    if (keysym == NoSymbol) {
        *why = "o byte " + std::to_string(ch) + " não é um caractere";
        return false;
    }
    takeEvents();
    if (!readMap(why))
        return false;
    bool shift = false;
    unsigned code = findKey(keysym, &shift);
    if (!code && keysym == 0x010020ac)
        code = findKey(XK_EuroSign, &shift);
    if (m_lost) {
        *why = "a tela X \"" + velko::printable(m_name) + "\" fechou";
        return false;
    }
    if (!code) {
        shift = false;
        code = borrowKey(keysym, why, retryAt);
        if (!code) {
            if (!why->empty())
                *why = "\"" + shownByte(ch) + "\": " + *why;
            return false;
        }
    }
    if (shift && !m_shiftCode) {
        *why = "a tela X não tem tecla Shift";
        return false;
    }
    if (!wanted()) {
        *why = "a tecla não foi digitada a tempo";
        return false;
    }
    return press(code, shift, why);
}

} // namespace velkopad
