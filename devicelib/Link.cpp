#include "Link.h"

#include "Cp1252.h"
#include "DeviceLauncher.h"
#include "Report.h"
#include "VelkoSocket.h"
#include "VelkoWin.h"
#include "WinApi.h"
#include "Wipe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace velkowin {

namespace {

Link *forkWatched = nullptr; // the link the fork handler looks at

} // namespace

Link::Link()
{
    forkWatched = this;
    pthread_atfork(nullptr, nullptr, &Link::forked);
}

Link::~Link()
{
    atExit();
}

void Link::atExit()
{
    if (!m_inherited)
        close();
}

// In a fork's child, where only the forking thread goes on: a link open, opening or in use on
// another thread at that moment is the parent's (its reader thread, its locks' holders and its
// connection stay there).
void Link::forked()
{
    Link *self = forkWatched;
    if (!self)
        return;
    bool inUse = self->m_reader.running();
    if (!inUse && self->m_apiMutex.try_lock()) {
        if (self->m_mutex.try_lock())
            self->m_mutex.unlock();
        else
            inUse = true;
        self->m_apiMutex.unlock();
    } else {
        inUse = true;
    }
    if (inUse)
        self->m_inherited = true;
}

int Link::open()
{
    if (m_inherited) {
        reportFailure(velko::socketPath(),
                      "a conexão com o aparelho é do processo que a abriu; este, criado dele "
                      "por fork(), não a usa");
        return -1;
    }
    std::lock_guard<std::mutex> api(m_apiMutex);
    const std::string path = velko::socketPath();
    if (m_reader.running()) {
        std::string why;
        {
            // A device we started and still coming up takes this program's calls already.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_ready || m_start.active())
                return 0;
            why = m_refusal.empty() ? "o aparelho ainda não aceitou o programa (o cabo pode "
                                      "estar desconectado)"
                                    : m_refusal;
        }
        reportFailure(path, why);
        return -1;
    }
    // A device already listening answers its hello at once. One we start takes a while to come
    // up, and the program does not wait for it: its calls are kept, in order, and go to the
    // device when it answers.
    const auto deadline = Clock::now() + HelloTimeout;
    std::string why;
    velko::UniqueFd fd;
    bool started = false;
    // A path no device can be reached at is told before any attempt to start one.
    const bool usable = velko::checkSocketPath(path, &why) &&
                        velko::checkPrivateDir(velko::parentFolder(path), &why);
    if (usable) {
        velko::ConnectFailure failure = velko::ConnectFailure::None;
        fd.reset(velko::connectSocket(path, &why, &failure));
        if (!fd && failure != velko::ConnectFailure::AnotherUser) {
            int lifeline = -1;
            const pid_t child = startDevice(&why, &lifeline);
            started = child > 0;
            std::lock_guard<std::mutex> lock(m_mutex);
            reapStarters(false);
            if (started) {
                m_starters.push_back(child);
                m_lifeline.reset(lifeline);
            }
        }
    }
    const bool connected = fd.valid();
    {
        // A card message of an earlier session may still be taken meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        int ends[2];
        const bool piped = pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0;
        // Without the pipe the reader still runs, only without being woken.
        m_wakeRead.reset(piped ? ends[0] : -1);
        m_wakeWrite.reset(piped ? ends[1] : -1);
    }
    m_stop = false;
    m_refusal.clear();
    m_everAnswered = m_restart = false;
    m_retry.restart(Clock::now());
    if (connected)
        adopt(std::move(fd));
    if (started) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_start.begin(Clock::now());
        m_retry.at(Clock::now());
    }
    m_path = path;
    if (!m_reader.start(
            [](void *self) {
                auto *link = static_cast<Link *>(self);
                link->run(link->m_path);
            },
            this)) {
        reportFailure(path, "não foi possível iniciar a thread da biblioteca");
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fd.reset();
        m_wakeRead.reset();
        m_wakeWrite.reset();
        m_start.stop();
        m_lifeline.reset();
        return -1;
    }
    if (started)
        return 0;
    if (!connected) {
        // No device listens and none can come (none could be started, or the path is not
        // usable): said at once, with no wait for an answer.
        reportFailure(path, why);
        return -1;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait_until(lock, deadline, [this] { return m_ready || !m_refusal.empty(); });
    if (m_ready)
        return 0;
    if (!m_refusal.empty())
        return -1; // the reader said why
    lock.unlock();
    if (connected)
        why = "o aparelho não aceitou o programa (o cabo pode estar desconectado)";
    reportFailure(path, why);
    return -1;
}

int Link::close()
{
    if (m_inherited)
        return 0;
    std::lock_guard<std::mutex> api(m_apiMutex);
    if (!m_reader.running())
        return 0;
    m_stop = true;
    wake();
    m_cv.notify_all();
    // Everything the reader left on its stack (or in its thread-local storage) goes with it.
    m_reader.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    reapStarters(true);
    m_lifeline.reset();
    m_everAnswered = m_restart = false;
    m_fd.reset();
    m_ready = false;
    m_wakeRead.reset();
    m_wakeWrite.reset();
    m_writer.clear();
    m_start.stop();
    m_lines.reset();
    m_switches.forget();
    m_card.clear();
    m_cardPosted = m_cardWaiting = false;
    m_linkLost = false;
    return 0;
}

int Link::command(velko::Verb verb, const std::vector<std::string> &args)
{
    if (m_inherited)
        return -1;
    DeadlineWriter::Call call;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_switches.record(verb, args);
    return put(call, velko::formatMessage(verb, args)) ? 0 : -1;
}

int Link::displayText(std::string_view text)
{
    if (m_inherited)
        return -1;
    DeadlineWriter::Call call;
    std::lock_guard<std::mutex> lock(m_mutex);
    do {
        const auto piece = text.substr(0, velko::MaxDisplayText);
        if (!put(call, velko::formatMessage(velko::Verb::Str, {std::string(piece)})))
            return -1; // the rest is dropped
        text.remove_prefix(piece.size());
    } while (!text.empty());
    return 0;
}

void Link::copyCard(bool coded, char *buffer)
{
    if (m_inherited) {
        buffer[0] = '\0'; // no card of this process's own
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_card.copy(coded, buffer);
}

bool Link::ready()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ready;
}

void Link::wake()
{
    if (m_wakeWrite) {
        const char byte = 1;
        [[maybe_unused]] const auto n = write(m_wakeWrite.get(), &byte, 1);
    }
}

// m_mutex held. Until the device has answered, a line is kept for a device we started, and
// fails otherwise. A device we started that has ended is started again first.
bool Link::put(DeadlineWriter::Call &call, const std::string &line)
{
    if (!m_fd || !m_ready) {
        if (m_restart)
            restartDevice();
        return m_start.active() && m_start.keep(line);
    }
    return m_writer.put(m_fd.get(), call, line);
}

// m_mutex held. As open starts it, and with every switch the program has asked for before
// the call that brought it back.
void Link::restartDevice()
{
    m_restart = false;
    std::string why;
    int lifeline = -1;
    const pid_t child = startDevice(&why, &lifeline);
    if (child <= 0) {
        reportFailure(m_path, why);
        return;
    }
    reapStarters(false);
    m_starters.push_back(child);
    m_lifeline.reset(lifeline);
    const auto now = Clock::now();
    m_start.begin(now);
    if (std::string switches = m_switches.commands(); !switches.empty()) {
        m_start.keep(switches);
        velko::wipe(switches);
    }
    m_retry.at(now);
    wake();
}

// The reader thread's, m_mutex held: the device we started has ended. One still starting may yet be
// replaced by another start's (the calls kept wait a moment for it); one that had answered is
// said once, and the next call starts it again. One that never answered is not started again
// until the program opens the device anew.
void Link::deviceEnded()
{
    m_lifeline.reset();
    if (m_start.active()) {
        m_start.ended(Clock::now());
        return;
    }
    if (!m_everAnswered)
        return;
    m_everAnswered = false;
    m_restart = true;
    reportFailure(m_path, std::string(DeviceProgram) +
                              " terminou; a próxima chamada do programa o inicia de novo");
}

// m_mutex held. Reaps the processes startDevice started that have ended. When the link
// closes, one still running is a device program that did not go on in a child of its own:
// one that never answered is ended (it would be left behind with each open and close), and
// each is waited for briefly.
void Link::reapStarters(bool ending)
{
    for (auto it = m_starters.begin(); it != m_starters.end();) {
        bool gone = reapStarted(*it);
        if (!gone && ending) {
            gone = reapStarted(*it, DeadlineWriter::CallDeadline);
            const bool serving = m_everAnswered && *it == m_starters.back();
            for (const int signal : {SIGTERM, SIGKILL}) {
                if (gone || serving)
                    break;
                ::kill(*it, signal); // still our child, not reaped: its id is its own
                gone = reapStarted(*it, DeadlineWriter::CallDeadline);
            }
        }
        it = gone ? m_starters.erase(it) : it + 1;
    }
}

void Link::adopt(velko::UniqueFd fd)
{
    velko::sendAll(
        fd.get(),
        velko::formatMessage(velko::Verb::Hello, {std::to_string(velko::ProtocolVersion), "HOST"}),
        static_cast<int>(DeadlineWriter::CallDeadline.count()));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fd = std::move(fd);
    m_ready = false;
    m_lines.reset();
    m_writer.clear();
}

// True when the link dropped was one the device had accepted: the program is to be told.
bool Link::drop(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd.get() != fd)
        return false;
    m_fd.reset();
    m_retry.ended(m_ready, m_readySince, Clock::now());
    const bool lost = m_ready && !m_stop;
    m_ready = false;
    m_writer.clear();
    if (lost)
        m_linkLost = true;
    return lost;
}

// The program took the card message: post the next one if a card came meanwhile.
void Link::cardTaken(void *context)
{
    auto *self = static_cast<Link *>(context);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->m_cardPosted = false;
    if (self->m_cardWaiting)
        self->wake(); // the reader posts it
}

// At most one card message waits in the program's queue; a card read meanwhile replaces the
// texts and is announced once that one has been taken.
void Link::announceCard()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cardPosted || !m_cardWaiting)
            return;
        m_cardPosted = true;
        m_cardWaiting = false;
    }
    static const UINT cardMessage = RegisterWindowMessageA(VELKO_MCR_MESSAGE);
    if (!WinApiPostMessageNotify(HWND_BROADCAST, cardMessage, 0, 0, &Link::cardTaken, this)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cardPosted = false;
    }
}

// Posted from the reader thread alone, so the program gets lost and back in the order they
// happened. A program with no window for it drops it.
void Link::announceLink(bool up)
{
    static const UINT linkMessage = RegisterWindowMessageA(VELKO_LINK_MESSAGE);
    PostMessageA(HWND_BROADCAST, linkMessage, up ? VELKO_LINK_BACK : VELKO_LINK_LOST, 0);
}

void Link::run(const std::string &path)
{
    while (!m_stop) {
        announceCard();
        int fd;
        int wakeFd;
        int lifeline;
        bool unsent;
        Clock::time_point next;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            reapStarters(false);
            m_start.active(); // a start that has run out is said even with no call meanwhile
            fd = m_fd.get();
            wakeFd = m_wakeRead.get();
            lifeline = m_lifeline.get();
            unsent = m_writer.pending();
            next = m_retry.next();
        }
        if (fd < 0) {
            const auto now = Clock::now();
            if (now >= next) {
                velko::UniqueFd fresh(velko::connectSocket(path));
                if (fresh) {
                    adopt(std::move(fresh));
                } else {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (m_start.active())
                        m_retry.at(now + StartQueue::ConnectInterval);
                    else
                        m_retry.failed(now);
                }
                continue;
            }
            // A descriptor below 0 is left out by poll.
            pollfd p[2] = {{wakeFd, POLLIN, 0}, {lifeline, POLLIN, 0}};
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
            if (poll(p, 2, static_cast<int>(wait)) > 0) {
                if (p[0].revents)
                    drainWake();
                if (p[1].revents)
                    lifelineReadable();
            }
            continue;
        }
        pollfd fds[3] = {{fd, static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0},
                         {wakeFd, POLLIN, 0},
                         {lifeline, POLLIN, 0}};
        if (poll(fds, 3, 500) < 0)
            continue;
        if (fds[1].revents)
            drainWake(); // the loop sees m_stop, or a card to announce
        if (fds[2].revents)
            lifelineReadable();
        if (fds[0].revents & POLLOUT)
            flushUnsent();
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char data[4096];
        const ssize_t n = recv(fd, data, sizeof data, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n <= 0) {
            if (drop(fd))
                announceLink(false);
            continue;
        }
        auto lines = m_lines.feed(std::string_view(data, std::size_t(n)));
        explicit_bzero(data, sizeof data);
        for (auto &line : lines) {
            handle(fd, line);
            velko::wipe(line);
        }
    }
}

// Nothing is ever written into the lifeline: readable means the device's end of it closed. A
// call may have started the device again meanwhile, with a lifeline of its own: read under the
// lock, the descriptor is the one held now (and never blocks).
void Link::lifelineReadable()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_lifeline)
        return;
    char byte;
    const ssize_t n = read(m_lifeline.get(), &byte, 1);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    deviceEnded();
}

void Link::drainWake()
{
    char bytes[64];
    while (read(m_wakeRead.get(), bytes, sizeof bytes) > 0) {
    }
}

// The rest of a line a call's deadline cut, as the device makes room for it.
void Link::flushUnsent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd)
        m_writer.flush(m_fd.get());
}

// The device accepted the program: it gets every switch the program asked for again, before
// any other command, so a device restarted or plugged back agrees with the board. True when
// the program was told the link was lost: it is to be told it is back.
bool Link::accepted(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd.get() != fd)
        return false;
    // A device we started gets what the program called meanwhile, in order (its switches among
    // it); any other gets the switches.
    const bool starting = m_start.active();
    std::string lines = starting ? m_start.lines() : m_switches.commands();
    m_start.stop();
    if (starting)
        m_everAnswered = true;
    const bool sent =
        velko::sendAll(fd, lines, static_cast<int>(DeadlineWriter::CallDeadline.count()));
    velko::wipe(lines);
    if (!sent) {
        shutdown(fd, SHUT_RDWR);
        return false;
    }
    m_ready = true;
    m_readySince = Clock::now();
    return std::exchange(m_linkLost, false);
}

bool Link::current(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd.get() == fd;
}

// The peer on fd said HELLO 1 DEVICE and was accepted: only such a device's events count.
bool Link::acceptedOn(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd.get() == fd && m_ready;
}

// The peer on fd is no device of this protocol: it is let go and tried again later, as a device
// that went away would be, and the technician is told once why.
void Link::refuse(int fd, const std::string &why)
{
    drop(fd);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (why != m_refusal)
        reportFailure(m_path, why);
    m_refusal = why;
    m_cv.notify_all();
}

void Link::handle(int fd, const std::string &line)
{
    auto message = velko::parseMessage(line);
    if (!message)
        return;
    handle(fd, *message);
    // Whatever the message was and whoever sent it: a card's text is wiped.
    for (auto &arg : message->args)
        velko::wipe(arg);
}

void Link::handle(int fd, const velko::Message &message)
{
    using velko::Verb;
    if (message.verb == Verb::Err && !acceptedOn(fd) && current(fd)) {
        // The device's answer to our hello when it has no room (too many programs, or too
        // many connections greeting at once): its own words, not a guess at the cable.
        refuse(fd, "o aparelho recusou o programa: " + message.args[0]);
        return;
    }
    if (message.verb != Verb::Hello && !acceptedOn(fd))
        return; // before the device's HELLO, or from a peer that is no device
    switch (message.verb) {
    case Verb::Hello: {
        if (acceptedOn(fd))
            break; // a device greets once
        const int version = message.intArg(0);
        if (version != velko::ProtocolVersion) {
            refuse(fd, "o aparelho fala a versão " + std::to_string(version) +
                           " do protocolo, esta biblioteca a versão " +
                           std::to_string(velko::ProtocolVersion));
            break;
        }
        if (message.args[1] != "DEVICE") {
            refuse(fd, "quem respondeu não é um aparelho: apresentou-se como " + message.args[1]);
            break;
        }
        // The device answers only a program it accepts (not while it is unplugged).
        const bool back = accepted(fd);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_refusal.clear();
        }
        m_cv.notify_all();
        if (back)
            announceLink(true);
        break;
    }
    case Verb::Key:
        m_keys.send(static_cast<WORD>(message.intArg(0)),
                    velko::cp1252ToUnicode(static_cast<unsigned char>(message.intArg(1))));
        break;
    case Verb::Mcr: {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_card.keep(message.args[0], message.args[1]);
            m_cardWaiting = true;
        }
        announceCard();
        break;
    }
    // The program's own commands and the control connection's: not the device's to send.
    case Verb::Reset:
    case Verb::Beep:
    case Verb::KeyBeep:
    case Verb::Reader:
    case Verb::Pin:
    case Verb::Echo:
    case Verb::EchoInt:
    case Verb::Kbd:
    case Verb::NumLock:
    case Verb::CapsLock:
    case Verb::Ch:
    case Verb::Str:
    case Verb::GoTo:
    case Verb::FormFeed:
    case Verb::BackSpace:
    case Verb::LineFeed:
    case Verb::CarRet:
    case Verb::Press:
    case Verb::Type:
    case Verb::Swipe:
    case Verb::BadRead:
    case Verb::Unplug:
    case Verb::Plug:
    case Verb::Width:
    case Verb::Scroll:
    case Verb::ClearCoverage:
    case Verb::State:
    case Verb::KeysTo:
    case Verb::Events:
    case Verb::Wait:
    case Verb::Snapshot:
    case Verb::Seq:
    case Verb::Event:
    case Verb::Data:
    case Verb::Ok:
    case Verb::Err:
        break;
    }
}

Link &link()
{
    // Never destroyed: a fork's child that inherited the link open ends without the members'
    // destructors, which would wait for a thread (or a waiter) only its parent has. The
    // process's exit closes the link instead.
    static Link *const instance = new Link;
    static const struct Closer
    {
        ~Closer() { instance->atExit(); }
    } closer;
    return *instance;
}

} // namespace velkowin
