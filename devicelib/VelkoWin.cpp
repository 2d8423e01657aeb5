// Our build of the device library: a client of the virtual VELKOPAD over its local socket.
// The calls come from the program's user-interface thread; one background thread owns the
// connection's reading side, connects again whenever the device comes back, and turns the
// device's key and card events into keyboard input and the card message. A call never waits
// longer than its deadline, so a missing, stuck or slow device cannot freeze the program. When
// OpenVelko has to start the device it does not wait for it: the calls made while it comes
// up are kept and go to it, in order, as soon as it answers.
#include "VelkoWin.h"

#include "Cp1252.h"
#include "VelkoProtocol.h"
#include "VelkoSocket.h"
#include "WinApi.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Everything one call writes must be handed over within this time.
constexpr milliseconds CallDeadline{250};
constexpr milliseconds StartTimeout{2000};
constexpr milliseconds HelloTimeout{500};
// While a device we started comes up: how often to try it, and how much of the calls made
// meanwhile to keep, in bytes of lines.
constexpr milliseconds StartConnectInterval{20};
constexpr std::size_t MaxQueuedBytes = 256 * 1024;
// Between connection attempts that fail, or whose connection ends before or soon after the
// device's hello (an unplugged device closes each one), the wait doubles up to the longest.
constexpr milliseconds FirstRetry{100};
constexpr milliseconds LongestRetry{1000};
// A connection that lasted this long after the device's hello was a real one: when it ends,
// the next attempt comes at once.
constexpr milliseconds SettledConnection{2000};
constexpr const char *DeviceProgram = "velkopad-virtual";
// The reader thread's stack, above a guard page: room for its calls into Qt and the C
// library many times over, and its thread-local storage, which the C library keeps at the
// top of a stack it is given.
constexpr std::size_t ReaderStackSize = 512 * 1024;

// The folder this library was loaded from, as an absolute path: the virtual device is
// installed beside it. The loader keeps the name it was given, which may be relative to the
// folder that was current then, so it is made absolute once, as the library is loaded, and a
// later chdir of the program cannot make it name another folder.
std::string findLibraryFolder()
{
    Dl_info info;
    // An address of this copy of the library, which no other can interpose.
    if (dladdr(reinterpret_cast<void *>(&findLibraryFolder), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (folder.empty() || folder.front() != '/') {
        std::string current(PATH_MAX, '\0');
        if (!getcwd(current.data(), current.size()))
            return folder;
        current.resize(std::strlen(current.c_str()));
        folder = (current == "/" ? std::string() : current) + '/' + folder;
    }
    return folder;
}

const std::string loadedFrom = findLibraryFolder();

std::string libraryFolder()
{
    return loadedFrom;
}

// Starts the device detached, in a session of its own so it does not die with our terminal's
// Ctrl+C. It is spawned, not forked: a fork of this process (Qt and the program loaded) would
// copy its page tables and make every page it writes next fault, all on the program's way to
// its first window, and the program would wait for that meanwhile. Told --detach, the device
// forks once as it begins, before it loads anything of its own, and the process started here
// ends; the reader reaps it, so the device is never our zombie. The process id, or -1 with the
// reason when there is no program to start or it cannot be run.
pid_t startDevice(std::string *why)
{
    const std::string program = libraryFolder() + '/' + DeviceProgram;
    struct stat st;
    if (stat(program.c_str(), &st) != 0) {
        *why = "no device program at " + program;
        return -1;
    }
    if (!S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) {
        *why = "cannot run " + program + ": " + std::strerror(S_ISREG(st.st_mode) ? errno : EACCES);
        return -1;
    }
    const char *argv[] = {program.c_str(), "--on-demand", "--detach", nullptr};
    posix_spawnattr_t attributes;
    if (const int error = posix_spawnattr_init(&attributes)) {
        *why = std::string("cannot start the device: ") + std::strerror(error);
        return -1;
    }
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = -1;
    // The C library reports a failed exec here, as the error it failed with.
    const int error = posix_spawn(&child, program.c_str(), nullptr, &attributes,
                                  const_cast<char *const *>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        *why = "cannot run " + program + ": " + std::strerror(error);
        return -1;
    }
    return child;
}

// Reaps the process startDevice started once it has ended, waiting for that at most patience.
// True when it is gone (or was never ours to wait for). It ends within moments of its start,
// unless it could not fork: then it is the device itself, reaped whenever it ends.
bool reapStarted(pid_t child, milliseconds patience = milliseconds(0))
{
    const auto deadline = Clock::now() + patience;
    for (;;) {
        const pid_t done = waitpid(child, nullptr, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            return true;
        if (Clock::now() >= deadline)
            return false;
        if (done == 0)
            usleep(5000);
    }
}

// Why no device can be reached at path, when that is plain before any attempt to start one.
std::optional<std::string> pathProblem(const std::string &path)
{
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        return "the socket path is longer than the system allows (" + std::to_string(path.size()) +
               " bytes, at most " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) + ")";
    std::string why;
    if (!velko::checkPrivateDir(velko::parentFolder(path), &why))
        return why;
    return std::nullopt;
}

// Text for one line on stderr: control characters shown as '?'.
std::string printable(std::string text)
{
    for (char &c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return text;
}

// One line on stderr: the program examines no result, so this is all a technician sees.
void reportFailure(const std::string &path, const std::string &why)
{
    std::fprintf(stderr, "libVelkoWin: no device at %s: %s\n", printable(path).c_str(),
                 printable(why).c_str());
}

// The device's switches, as the program last asked for them.
enum class Switch { Buzzer, KeyBeep, Reader, PinPad, Echo, MaskedEcho, InternalEcho, Keyboard };
constexpr std::size_t SwitchCount = 8;

// The last card read, on a page of its own left out of core dumps.
struct CardPage
{
    char coded[velko::MaxCardText + 1];
    char uncoded[velko::MaxCardText + 1];
};

void wipe(std::string &text)
{
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

// A thread's stack of our own, so that what the thread leaves on it goes when it is unmapped.
// A card's bytes pass through the reader thread's vector registers (the C library's string
// functions use them), and whatever saves those registers on the stack (the lazy binding of a
// symbol, a signal) leaves copies below the frames that wiped their buffers; the same goes
// for the thread's exit. Left out of core dumps; after the thread is joined nothing of it is
// left in the process.
class ThreadStack
{
public:
    ThreadStack(const ThreadStack &) = delete;
    ThreadStack &operator=(const ThreadStack &) = delete;
    ThreadStack() = default;
    ~ThreadStack() { release(); }

    bool allocate(std::size_t size)
    {
        release();
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void *base = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
            return false;
        // The stack grows down: the guard page is the lowest.
        mprotect(base, page, PROT_NONE);
        madvise(base, size + page, MADV_DONTDUMP);
        m_base = static_cast<char *>(base);
        m_length = size + page;
        m_page = page;
        return true;
    }

    void release()
    {
        if (m_base)
            munmap(m_base, m_length);
        m_base = nullptr;
        m_length = 0;
    }

    void *stack() const { return m_base + m_page; }
    std::size_t size() const { return m_length - m_page; }

private:
    char *m_base = nullptr;
    std::size_t m_length = 0;
    std::size_t m_page = 0;
};

class Link
{
public:
    Link()
    {
        void *page = mmap(nullptr, sizeof(CardPage), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED) {
            madvise(page, sizeof(CardPage), MADV_DONTDUMP);
            m_card = static_cast<CardPage *>(page);
        }
    }

    ~Link()
    {
        close();
        if (m_card)
            munmap(m_card, sizeof(CardPage));
    }

    int open()
    {
        std::lock_guard<std::mutex> api(m_apiMutex);
        const std::string path = velko::socketPath();
        if (m_running) {
            if (ready())
                return 0;
            reportFailure(path, "the device has not accepted the program (its cable may be "
                                "unplugged)");
            return -1;
        }
        // A device already listening answers its hello at once. One we start takes a while
        // to come up, and the program does not wait for it: its calls are kept, in order, and
        // go to the device when it answers.
        const auto deadline = Clock::now() + HelloTimeout;
        std::string why;
        int fd = -1;
        bool started = false;
        if (const auto problem = pathProblem(path)) {
            why = *problem;
        } else {
            fd = velko::connectSocket(path, &why);
            if (fd < 0 && why != "the device runs as another user") {
                const pid_t child = startDevice(&why);
                started = child > 0;
                if (started) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (m_starter > 0) // an earlier one, not reaped yet
                        reapStarted(m_starter, CallDeadline);
                    m_starter = child;
                }
            }
        }
        {
            // A card message of an earlier session may still be taken meanwhile.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
                m_wake[0] = m_wake[1] = -1;
        }
        m_stop = false;
        m_refusal.clear();
        m_retry = FirstRetry;
        m_nextAttempt = Clock::now() + FirstRetry;
        if (fd >= 0)
            adopt(fd);
        if (started) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_starting = true;
            m_startDeadline = Clock::now() + StartTimeout;
            m_nextAttempt = Clock::now();
        }
        m_path = path;
        if (!startReader()) {
            reportFailure(path, "cannot start the library's thread");
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
            for (int &end : m_wake) {
                if (end >= 0)
                    ::close(end);
                end = -1;
            }
            stopStarting();
            return -1;
        }
        if (started)
            return 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_until(lock, deadline, [this] { return m_ready || !m_refusal.empty(); });
        if (m_ready)
            return 0;
        if (!m_refusal.empty())
            return -1; // the reader said why
        lock.unlock();
        if (fd >= 0)
            why = "the device did not accept the program (its cable may be unplugged)";
        reportFailure(path, why);
        return -1;
    }

    int close()
    {
        std::lock_guard<std::mutex> api(m_apiMutex);
        if (!m_running)
            return 0;
        m_stop = true;
        wake();
        m_cv.notify_all();
        pthread_join(m_thread, nullptr);
        m_running = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Kept when it has not ended yet: the next open reaps it.
            if (m_starter > 0 && reapStarted(m_starter, CallDeadline))
                m_starter = -1;
        }
        // Everything the reader left on its stack (or in its thread-local storage) goes with it.
        m_stack.release();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_ready = false;
        for (int &end : m_wake) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
        wipe(m_unsent);
        stopStarting();
        m_lines.reset();
        m_switches.fill(std::nullopt);
        if (m_card)
            explicit_bzero(m_card, sizeof(CardPage));
        m_cardPosted = m_cardWaiting = false;
        return 0;
    }

    // One command of the program: recorded when it sets a switch, then written.
    int command(velko::Verb verb, const std::vector<std::string> &args = {})
    {
        Call call;
        std::lock_guard<std::mutex> lock(m_mutex);
        record(verb, args);
        return put(call, velko::formatMessage(verb, args)) ? 0 : -1;
    }

    // Text for the display, in as many STR messages as it takes, all within one deadline.
    int displayText(std::string_view text)
    {
        Call call;
        std::lock_guard<std::mutex> lock(m_mutex);
        do {
            const auto piece = text.substr(0, velko::MaxDisplayText);
            if (!put(call, velko::formatMessage(velko::Verb::Str, {std::string(piece)})))
                return -1; // the rest is dropped
            text.remove_prefix(piece.size());
        } while (!text.empty());
        return 0;
    }

    void copyCard(bool coded, char *buffer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_card) {
            buffer[0] = '\0';
            return;
        }
        // A byte at a time: the C library's string functions would leave pieces of the card in
        // the caller's vector registers, to be saved on its stack by whatever saves them next.
        const volatile char *text = coded ? m_card->coded : m_card->uncoded;
        std::size_t n = 0;
        for (; n < velko::MaxCardText && text[n] != '\0'; ++n)
            buffer[n] = text[n];
        buffer[n] = '\0';
    }

private:
    // What one call has written so far, against its deadline.
    struct Call
    {
        Clock::time_point deadline = Clock::now() + CallDeadline;
        bool wrote = false;
    };

    bool ready()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ready;
    }

    // Under m_mutex: a device we started is still within its start time. When it runs out
    // with no answer, the calls kept are dropped, later ones fail, and the program is told.
    bool starting()
    {
        if (m_starting && Clock::now() >= m_startDeadline) {
            stopStarting();
            reportFailure(velko::socketPath(),
                          std::string(DeviceProgram) + " started but did not answer within " +
                              std::to_string(StartTimeout.count() / 1000) + " s");
        }
        return m_starting;
    }

    void stopStarting()
    {
        m_starting = false;
        for (auto &line : m_queue)
            wipe(line);
        m_queue.clear();
        m_queuedBytes = 0;
    }

    void wake()
    {
        if (m_wake[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const auto n = write(m_wake[1], &byte, 1);
        }
    }

    void record(velko::Verb verb, const std::vector<std::string> &args)
    {
        using velko::Verb;
        const auto set = [&](Switch s, std::size_t arg) {
            m_switches[static_cast<std::size_t>(s)] = args.at(arg) == "1";
        };
        switch (verb) {
        case Verb::Beep:
            set(Switch::Buzzer, 0);
            break;
        case Verb::KeyBeep:
            set(Switch::KeyBeep, 0);
            break;
        case Verb::Reader:
            set(Switch::Reader, 0);
            break;
        case Verb::Pin:
            set(Switch::PinPad, 0);
            break;
        case Verb::Echo:
            set(args.at(0) == "1" ? Switch::MaskedEcho : Switch::Echo, 1);
            break;
        case Verb::EchoInt:
            set(Switch::InternalEcho, 0);
            break;
        case Verb::Kbd:
            set(Switch::Keyboard, 0);
            break;
        case Verb::Reset:
            // The device's reset turns these off and keeps the rest.
            for (Switch s : {Switch::Buzzer, Switch::KeyBeep, Switch::Reader, Switch::PinPad,
                             Switch::Echo, Switch::MaskedEcho})
                m_switches[static_cast<std::size_t>(s)] = false;
            break;
        default:
            break;
        }
    }

    // The switches the program asked for, as the commands that set them on a device.
    std::vector<std::string> switchCommands() const
    {
        using velko::Verb;
        static constexpr std::array<std::pair<Verb, const char *>, SwitchCount> commands = {{
            {Verb::Beep, nullptr},
            {Verb::KeyBeep, nullptr},
            {Verb::Reader, nullptr},
            {Verb::Pin, nullptr},
            {Verb::Echo, "0"},
            {Verb::Echo, "1"},
            {Verb::EchoInt, nullptr},
            {Verb::Kbd, nullptr},
        }};
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < SwitchCount; ++i) {
            if (!m_switches[i])
                continue;
            std::vector<std::string> args;
            if (commands[i].second)
                args.emplace_back(commands[i].second);
            args.emplace_back(*m_switches[i] ? "1" : "0");
            lines.push_back(velko::formatMessage(commands[i].first, args));
        }
        return lines;
    }

    // Writes what fits of data before the deadline, without waiting past it; the bytes
    // written. gone is set when the device is no longer there.
    std::size_t writeSome(std::string_view data, Clock::time_point deadline, bool *gone)
    {
        std::size_t written = 0;
        while (written < data.size()) {
            const ssize_t n = ::send(m_fd, data.data() + written, data.size() - written,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                const auto left =
                    std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
                if (left <= 0)
                    break;
                pollfd p{m_fd, POLLOUT, 0};
                if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
                    *gone = true;
                    break;
                }
                continue;
            }
            *gone = true;
            break;
        }
        return written;
    }

    // Hands one line to the device within the call's deadline (m_mutex held). A line the
    // deadline cuts is finished in the background so the stream stays whole; what is left
    // of the call is dropped. A call that could not write a byte in its whole time finds
    // the device gone: the reader sees the shutdown, closes the socket and reconnects.
    bool put(Call &call, const std::string &line)
    {
        if (m_fd < 0 || !m_ready) {
            if (!starting() || m_queuedBytes + line.size() > MaxQueuedBytes)
                return false;
            m_queue.push_back(line);
            m_queuedBytes += line.size();
            return true;
        }
        bool gone = false;
        if (!m_unsent.empty()) {
            const std::size_t n = writeSome(m_unsent, call.deadline, &gone);
            call.wrote = call.wrote || n > 0;
            m_unsent.erase(0, n);
        }
        if (!gone && m_unsent.empty()) {
            const std::size_t n = writeSome(line, call.deadline, &gone);
            call.wrote = call.wrote || n > 0;
            if (n == line.size())
                return true;
            if (n > 0)
                m_unsent.assign(line, n);
        }
        if (gone || !call.wrote) {
            shutdown(m_fd, SHUT_RDWR);
            wipe(m_unsent);
        }
        return false;
    }

    void adopt(int fd)
    {
        velko::sendAll(fd,
                       velko::formatMessage(velko::Verb::Hello,
                                            {std::to_string(velko::ProtocolVersion), "HOST"}),
                       static_cast<int>(CallDeadline.count()));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fd = fd;
        m_ready = false;
        m_lines.reset();
        wipe(m_unsent);
    }

    void drop(int fd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd != fd)
            return;
        ::close(fd);
        const auto now = Clock::now();
        if (m_ready && now - m_readySince >= SettledConnection) {
            // A connection that served: try again at once, then from the first wait.
            m_retry = FirstRetry;
            m_nextAttempt = now;
        } else {
            scheduleRetry(now);
        }
        m_fd = -1;
        m_ready = false;
        wipe(m_unsent);
    }

    // m_mutex held.
    void scheduleRetry(Clock::time_point now)
    {
        m_nextAttempt = now + m_retry;
        m_retry = std::min(m_retry * 2, LongestRetry);
    }

    // The program took the card message: post the next one if a card came meanwhile.
    static void cardTaken(void *context)
    {
        auto *self = static_cast<Link *>(context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_cardPosted = false;
        if (self->m_cardWaiting)
            self->wake(); // the reader posts it
    }

    // At most one card message waits in the program's queue; a card read meanwhile replaces
    // the texts and is announced once that one has been taken.
    void announceCard()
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

    bool startReader()
    {
        if (!m_stack.allocate(ReaderStackSize))
            return false;
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0)
            return false;
        bool ok = pthread_attr_setstack(&attr, m_stack.stack(), m_stack.size()) == 0 &&
                  pthread_create(
                      &m_thread, &attr,
                      [](void *self) -> void * {
                          auto *link = static_cast<Link *>(self);
                          link->run(link->m_path);
                          return nullptr;
                      },
                      this) == 0;
        pthread_attr_destroy(&attr);
        if (!ok)
            m_stack.release();
        m_running = ok;
        return ok;
    }

    void run(const std::string &path)
    {
        while (!m_stop) {
            announceCard();
            reapStarter();
            int fd;
            bool unsent;
            Clock::time_point next;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                fd = m_fd;
                unsent = !m_unsent.empty();
                next = m_nextAttempt;
            }
            if (fd < 0) {
                const auto now = Clock::now();
                if (now >= next) {
                    const int fresh = velko::connectSocket(path);
                    if (fresh >= 0) {
                        adopt(fresh);
                    } else {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        if (starting())
                            m_nextAttempt = now + StartConnectInterval;
                        else
                            scheduleRetry(now);
                    }
                    continue;
                }
                pollfd p{m_wake[0], POLLIN, 0};
                const auto wait = std::chrono::duration_cast<milliseconds>(next - now).count() + 1;
                if (poll(&p, m_wake[0] >= 0 ? 1 : 0, static_cast<int>(wait)) > 0)
                    drainWake();
                continue;
            }
            pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0},
                             {m_wake[0], POLLIN, 0}};
            if (poll(fds, m_wake[0] >= 0 ? 2 : 1, 500) < 0)
                continue;
            if (fds[1].revents)
                drainWake(); // the loop sees m_stop, or a card to announce
            if (fds[0].revents & POLLOUT)
                flushUnsent();
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char data[4096];
            const ssize_t n = recv(fd, data, sizeof data, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (n <= 0) {
                drop(fd);
                continue;
            }
            auto lines = m_lines.feed(std::string_view(data, std::size_t(n)));
            explicit_bzero(data, sizeof data);
            for (auto &line : lines) {
                handle(fd, line);
                wipe(line);
            }
        }
    }

    // The process that started the device ends as soon as the device has left it.
    void reapStarter()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_starter > 0 && reapStarted(m_starter))
            m_starter = -1;
    }

    void drainWake()
    {
        char bytes[64];
        while (read(m_wake[0], bytes, sizeof bytes) > 0) {
        }
    }

    // The rest of a line a call's deadline cut, as the device makes room for it.
    void flushUnsent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd < 0 || m_unsent.empty())
            return;
        bool gone = false;
        m_unsent.erase(0, writeSome(m_unsent, Clock::now(), &gone));
        if (gone) {
            shutdown(m_fd, SHUT_RDWR);
            wipe(m_unsent);
        }
    }

    // The device accepted the program: it gets every switch the program asked for again,
    // before any other command, so a device restarted or plugged back agrees with the board.
    void accepted(int fd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd != fd)
            return;
        // A device we started gets what the program called meanwhile, in order (its switches
        // among it); any other gets the switches.
        std::string lines;
        for (const auto &line : starting() ? m_queue : switchCommands())
            lines += line;
        stopStarting();
        const bool sent = velko::sendAll(fd, lines, static_cast<int>(CallDeadline.count()));
        wipe(lines);
        if (!sent) {
            shutdown(fd, SHUT_RDWR);
            return;
        }
        m_ready = true;
        m_readySince = Clock::now();
    }

    // The peer on fd said HELLO 1 DEVICE and was accepted: only such a device's events count.
    bool acceptedOn(int fd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fd == fd && m_ready;
    }

    // The peer on fd is no device of this protocol: it is let go and tried again later, as a
    // device that went away would be, and the technician is told once why.
    void refuse(int fd, const std::string &why)
    {
        drop(fd);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (why != m_refusal)
            reportFailure(m_path, why);
        m_refusal = why;
        m_cv.notify_all();
    }

    void handle(int fd, const std::string &line)
    {
        auto message = velko::parseMessage(line);
        if (!message)
            return;
        handle(fd, *message);
        // Whatever the message was and whoever sent it: a card's text is wiped.
        for (auto &arg : message->args)
            wipe(arg);
    }

    void handle(int fd, const velko::Message &message)
    {
        using velko::Verb;
        if (message.verb != Verb::Hello && !acceptedOn(fd))
            return; // before the device's HELLO, or from a peer that is no device
        switch (message.verb) {
        case Verb::Hello: {
            if (acceptedOn(fd))
                break; // a device greets once
            const int version = message.intArg(0);
            if (version != velko::ProtocolVersion) {
                refuse(fd, "the device speaks protocol version " + std::to_string(version) +
                               ", this library version " + std::to_string(velko::ProtocolVersion));
                break;
            }
            if (message.args[1] != "DEVICE") {
                refuse(fd, "the peer is no device: it greeted as " + message.args[1]);
                break;
            }
            // The device answers only a program it accepts (not while it is unplugged).
            accepted(fd);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_refusal.clear();
            }
            m_cv.notify_all();
            break;
        }
        case Verb::Key:
            sendKey(static_cast<WORD>(message.intArg(0)),
                    velko::cp1252ToUnicode(static_cast<unsigned char>(message.intArg(1))));
            break;
        case Verb::Mcr: {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_card) {
                    // A NUL inside ends the text, as it would in the caller's buffer.
                    for (auto [text, kept] : {std::pair{&message.args[0], m_card->coded},
                                              std::pair{&message.args[1], m_card->uncoded}}) {
                        const std::size_t n =
                            std::min(std::strlen(text->c_str()), velko::MaxCardText);
                        std::memcpy(kept, text->data(), n);
                        std::memset(kept + n, 0, sizeof m_card->coded - n);
                    }
                }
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
        case Verb::Ok:
        case Verb::Err:
            break;
        }
    }

    // A key for the program. While its GUI thread does not take keys, those beyond the
    // queue's bound are dropped (WinApiDroppedKeys counts them); the technician is told on
    // stderr when that begins and how many went when it ends.
    void sendKey(WORD virtualKey, WORD character)
    {
        const bool queued = WinApiSendKey(virtualKey, character) != 0;
        const unsigned long dropped = WinApiDroppedKeys();
        if (dropped != m_droppedSeen) {
            if (!m_droppingSince) {
                m_droppingSince = m_droppedSeen;
                std::fprintf(stderr,
                             "libVelkoWin: the program is not taking keys (%d wait): the keys "
                             "after them are dropped\n",
                             WINAPI_MAX_PENDING_KEYS);
            }
            m_droppedSeen = dropped;
        } else if (queued && m_droppingSince) {
            std::fprintf(stderr, "libVelkoWin: the program takes keys again; %lu were dropped\n",
                         dropped - *m_droppingSince);
            m_droppingSince.reset();
        }
    }

    std::mutex m_apiMutex; // open and close
    std::mutex m_mutex;    // everything below but the reader's own
    std::condition_variable m_cv;
    pthread_t m_thread{};
    bool m_running = false; // m_thread runs; open and close only
    ThreadStack m_stack;    // m_thread's
    std::string m_path;     // the socket, for m_thread
    std::atomic<bool> m_stop{false};
    int m_fd = -1;
    bool m_ready = false; // the device answered our hello on m_fd
    Clock::time_point m_readySince;
    milliseconds m_retry = FirstRetry;
    Clock::time_point m_nextAttempt;
    int m_wake[2] = {-1, -1};
    std::string m_unsent;    // the rest of a line a call's deadline cut
    bool m_starting = false; // a device we started has not answered yet
    pid_t m_starter = -1;    // the process startDevice started, until reaped
    Clock::time_point m_startDeadline;
    std::vector<std::string> m_queue; // calls made meanwhile, as lines
    std::size_t m_queuedBytes = 0;
    std::array<std::optional<bool>, SwitchCount> m_switches;
    CardPage *m_card = nullptr;
    bool m_cardWaiting = false; // a card not announced yet
    bool m_cardPosted = false;  // a card message waits in the program's queue
    std::string m_refusal;      // why the last peer was refused, until a device is accepted
    velko::LineBuffer m_lines;  // the reader thread's only
    unsigned long m_droppedSeen = WinApiDroppedKeys(); // the reader thread's only
    std::optional<unsigned long> m_droppingSince;      // the reader thread's only
};

Link &link()
{
    static Link instance;
    return instance;
}

std::string flag(int32_t on)
{
    return on ? "1" : "0";
}

} // namespace

extern "C" {

int32_t OpenVelko()
{
    return link().open();
}
int32_t CloseVelko()
{
    return link().close();
}
int32_t Reset()
{
    return link().command(velko::Verb::Reset);
}
int32_t BeepOn(int32_t on)
{
    return link().command(velko::Verb::Beep, {flag(on)});
}
int32_t BeepKeyOn(int32_t on)
{
    return link().command(velko::Verb::KeyBeep, {flag(on)});
}
int32_t SetCard(int32_t on)
{
    return link().command(velko::Verb::Reader, {flag(on)});
}
int32_t SetPIN(int32_t on)
{
    return link().command(velko::Verb::Pin, {flag(on)});
}
int32_t SetEcho(int32_t on, int32_t mode)
{
    return link().command(velko::Verb::Echo, {mode ? "1" : "0", flag(on)});
}
int32_t SetEcho_INT(int32_t on)
{
    return link().command(velko::Verb::EchoInt, {flag(on)});
}
int32_t EnableKbd()
{
    return link().command(velko::Verb::Kbd, {"1"});
}
int32_t DisableKbd()
{
    return link().command(velko::Verb::Kbd, {"0"});
}
int32_t NumLock()
{
    return link().command(velko::Verb::NumLock);
}
int32_t CapsLock()
{
    return link().command(velko::Verb::CapsLock);
}
int32_t DispCh(int32_t code)
{
    return link().command(velko::Verb::Ch, {std::to_string(code & 0xff)});
}

int32_t DispStr(const char *text)
{
    if (!text)
        return -1;
    return link().displayText(text);
}

int32_t GoToXY(int32_t first, int32_t second)
{
    return link().command(velko::Verb::GoTo, {std::to_string(first), std::to_string(second)});
}
int32_t FormFeed()
{
    return link().command(velko::Verb::FormFeed);
}
int32_t BackSpace()
{
    return link().command(velko::Verb::BackSpace);
}
int32_t LineFeed()
{
    return link().command(velko::Verb::LineFeed);
}
int32_t CarRet()
{
    return link().command(velko::Verb::CarRet);
}

int32_t GetMCRBuf(char *buffer)
{
    if (!buffer)
        return -1;
    link().copyCard(true, buffer);
    return 0;
}

int32_t GetMCRBufnc(char *buffer)
{
    if (!buffer)
        return -1;
    link().copyCard(false, buffer);
    return 0;
}

} // extern "C"
