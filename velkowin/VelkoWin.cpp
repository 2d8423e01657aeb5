// Our build of the device library: a client of the virtual VELKOPAD over its local socket.
// The calls come from the program's user-interface thread; one background thread owns the
// connection's reading side, connects again whenever the device comes back, and turns the
// device's key and card events into keyboard input and the card message. A call never waits
// longer than a write timeout, so a missing or stuck device cannot freeze the program. When
// OpenVelko has to start the device it does not wait for it: the calls made while it comes
// up are kept and go to it, in order, as soon as it answers.
#include "VelkoWin.h"

#include "VelkoProtocol.h"
#include "VelkoSocket.h"
#include "WinApi.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int WriteTimeoutMs = 250;
constexpr int StartTimeoutMs = 2000;
constexpr int HelloTimeoutMs = 500;
constexpr auto ReconnectInterval = std::chrono::milliseconds(100);
constexpr auto StartConnectInterval = std::chrono::milliseconds(20);
// Calls kept while a device we started comes up, at most this many bytes of lines.
constexpr std::size_t MaxQueuedBytes = 256 * 1024;
constexpr const char *DeviceProgram = "velkopad-virtual";

// The folder this library was loaded from: the virtual device is installed beside it.
std::string libraryFolder()
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&OpenVelko), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Starts the device detached (its own session, reaped at once through a middle child) so it
// neither becomes our zombie nor dies with our terminal's Ctrl+C.
bool startDevice()
{
    const std::string program = libraryFolder() + '/' + DeviceProgram;
    if (access(program.c_str(), X_OK) != 0)
        return false;
    const char *argv[] = {program.c_str(), "--on-demand", nullptr};
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Only async-signal-safe calls from here on: the parent has threads.
        setsid();
        if (fork() == 0) {
            execv(program.c_str(), const_cast<char *const *>(argv));
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

class Link
{
public:
    ~Link() { close(); }

    int open()
    {
        std::lock_guard<std::mutex> api(m_apiMutex);
        if (m_thread.joinable())
            return ready() ? 0 : -1;
        const std::string path = velko::socketPath();
        // A device already listening answers its hello at once.
        const auto deadline = Clock::now() + std::chrono::milliseconds(HelloTimeoutMs);
        const int fd = velko::connectSocket(path);
        // One we start takes a while to come up, and the program should not wait for it:
        // its calls are kept, in order, and go to the device when it answers.
        const bool started = fd < 0 && startDevice();
        if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wake[0] = m_wake[1] = -1;
        m_stop = false;
        if (fd >= 0)
            adopt(fd);
        if (started) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_starting = true;
            m_startDeadline = Clock::now() + std::chrono::milliseconds(StartTimeoutMs);
        }
        m_thread = std::thread([this, path] { run(path); });
        if (started)
            return 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_until(lock, deadline, [this] { return m_ready; });
        return m_ready ? 0 : -1;
    }

    int close()
    {
        std::lock_guard<std::mutex> api(m_apiMutex);
        if (!m_thread.joinable())
            return 0;
        m_stop = true;
        if (m_wake[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const auto n = write(m_wake[1], &byte, 1);
        }
        m_cv.notify_all();
        m_thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_ready = false;
        stopStarting();
        for (int &end : m_wake) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
        return 0;
    }

    int send(velko::Verb verb, const std::vector<std::string> &args = {})
    {
        const std::string line = velko::formatMessage(verb, args);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd < 0 || !m_ready) {
            if (!starting() || m_queuedBytes + line.size() > MaxQueuedBytes)
                return -1;
            m_queue.push_back(line);
            m_queuedBytes += line.size();
            return 0;
        }
        if (!velko::sendAll(m_fd, line, WriteTimeoutMs)) {
            // The reader sees the shutdown, closes the socket and starts reconnecting.
            shutdown(m_fd, SHUT_RDWR);
            return -1;
        }
        return 0;
    }

    void copyCard(bool coded, char *buffer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string &text = coded ? m_coded : m_uncoded;
        const std::size_t n = std::min(text.size(), velko::MaxCardText);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }

private:
    using Clock = std::chrono::steady_clock;

    // Under m_mutex: a device we started is still within its start time.
    bool starting()
    {
        if (m_starting && Clock::now() >= m_startDeadline)
            stopStarting(); // it never answered: its calls are dropped, later ones fail
        return m_starting;
    }

    void stopStarting()
    {
        m_starting = false;
        m_queue.clear();
        m_queuedBytes = 0;
    }

    bool ready()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ready;
    }

    void adopt(int fd)
    {
        velko::sendAll(fd,
                       velko::formatMessage(velko::Verb::Hello,
                                            {std::to_string(velko::ProtocolVersion), "HOST"}),
                       WriteTimeoutMs);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fd = fd;
        m_ready = false;
        m_lines = velko::LineBuffer();
    }

    void drop(int fd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd == fd) {
            ::close(fd);
            m_fd = -1;
            m_ready = false;
        }
    }

    void run(const std::string &path)
    {
        while (!m_stop) {
            int fd;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                fd = m_fd;
            }
            if (fd < 0) {
                const int fresh = velko::connectSocket(path);
                if (fresh >= 0) {
                    adopt(fresh);
                    continue;
                }
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cv.wait_for(lock, starting() ? StartConnectInterval : ReconnectInterval,
                              [this] { return m_stop.load(); });
                continue;
            }
            pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (poll(fds, m_wake[0] >= 0 ? 2 : 1, 500) < 0)
                continue;
            if (fds[1].revents)
                continue; // the loop condition sees m_stop
            if (!fds[0].revents)
                continue;
            char data[4096];
            const ssize_t n = recv(fd, data, sizeof data, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (n <= 0) {
                drop(fd);
                continue;
            }
            for (const auto &line : m_lines.feed(std::string_view(data, std::size_t(n))))
                handle(line);
        }
    }

    void handle(const std::string &line)
    {
        const auto message = velko::parseMessage(line);
        if (!message)
            return;
        using velko::Verb;
        switch (message->verb) {
        case Verb::Hello:
            // The device answers only a program it accepts (not while it is unplugged).
            if (message->args[1] == "DEVICE") {
                std::lock_guard<std::mutex> lock(m_mutex);
                // What the program said while the device came up goes first, in order.
                bool sent = true;
                if (starting()) {
                    for (const std::string &kept : m_queue) {
                        if (!(sent = velko::sendAll(m_fd, kept, WriteTimeoutMs)))
                            break;
                    }
                }
                stopStarting();
                if (sent)
                    m_ready = true;
                else
                    shutdown(m_fd, SHUT_RDWR);
            }
            m_cv.notify_all();
            break;
        case Verb::Key:
            WinApiSendKey(static_cast<WORD>(message->intArg(0)),
                          velko::cp1252ToUnicode(static_cast<unsigned char>(message->intArg(1))));
            break;
        case Verb::Mcr: {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // A NUL inside would end the text early in the caller's buffer anyway.
                m_coded = message->args[0].substr(0, message->args[0].find('\0'));
                m_uncoded = message->args[1].substr(0, message->args[1].find('\0'));
            }
            static const UINT cardMessage = RegisterWindowMessageA("VELKO - MCR Message");
            PostMessageA(HWND_BROADCAST, cardMessage, 0, 0);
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

    std::mutex m_apiMutex; // open and close
    std::mutex m_mutex;    // the socket, the card texts
    std::condition_variable m_cv;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_fd = -1;
    bool m_ready = false;    // the device answered our hello on m_fd
    bool m_starting = false; // a device we started has not answered yet
    Clock::time_point m_startDeadline;
    std::vector<std::string> m_queue; // calls made meanwhile, as lines
    std::size_t m_queuedBytes = 0;
    int m_wake[2] = {-1, -1};
    velko::LineBuffer m_lines; // the reader thread's only
    std::string m_coded;
    std::string m_uncoded;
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
    return link().send(velko::Verb::Reset);
}
int32_t BeepOn(int32_t on)
{
    return link().send(velko::Verb::Beep, {flag(on)});
}
int32_t BeepKeyOn(int32_t on)
{
    return link().send(velko::Verb::KeyBeep, {flag(on)});
}
int32_t SetCard(int32_t on)
{
    return link().send(velko::Verb::Reader, {flag(on)});
}
int32_t SetPIN(int32_t on)
{
    return link().send(velko::Verb::Pin, {flag(on)});
}
int32_t SetEcho(int32_t on, int32_t mode)
{
    return link().send(velko::Verb::Echo, {mode ? "1" : "0", flag(on)});
}
int32_t SetEcho_INT(int32_t on)
{
    return link().send(velko::Verb::EchoInt, {flag(on)});
}
int32_t EnableKbd()
{
    return link().send(velko::Verb::Kbd, {"1"});
}
int32_t DisableKbd()
{
    return link().send(velko::Verb::Kbd, {"0"});
}
int32_t NumLock()
{
    return link().send(velko::Verb::NumLock);
}
int32_t CapsLock()
{
    return link().send(velko::Verb::CapsLock);
}
int32_t DispCh(int32_t code)
{
    return link().send(velko::Verb::Ch, {std::to_string(code & 0xff)});
}

int32_t DispStr(const char *text)
{
    if (!text)
        return -1;
    std::string_view rest(text);
    int32_t result = 0;
    do {
        const auto piece = rest.substr(0, velko::MaxDisplayText);
        result |= link().send(velko::Verb::Str, {std::string(piece)});
        rest.remove_prefix(piece.size());
    } while (!rest.empty());
    return result;
}

int32_t GoToXY(int32_t first, int32_t second)
{
    return link().send(velko::Verb::GoTo, {std::to_string(first), std::to_string(second)});
}
int32_t FormFeed()
{
    return link().send(velko::Verb::FormFeed);
}
int32_t BackSpace()
{
    return link().send(velko::Verb::BackSpace);
}
int32_t LineFeed()
{
    return link().send(velko::Verb::LineFeed);
}
int32_t CarRet()
{
    return link().send(velko::Verb::CarRet);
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
