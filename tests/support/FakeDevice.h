// A device of the test's own making, listening where the library looks for the virtual
// VELKOPAD: it plays a script on each connection the library makes, so that the device the
// library meets can be slow, rude, forged or broken on purpose. Header only and free of any
// test framework, so the benchmarks use it too.
#pragma once

#include "UniqueFd.h"
#include "VelkoProtocol.h"
#include "VelkoSocket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <vector>

class FakeDevice
{
public:
    // One connection's script, a step a string: "> text" sends text as it is (its newlines
    // included), "< line" waits for that line from the library, HangUp closes the connection.
    // A connection whose script ran to its end without hanging up is read until the library
    // closes it.
    using Script = std::vector<std::string>;
    static constexpr const char *HangUp = "x";
    static std::string send(std::string_view text) { return "> " + std::string(text); }
    static std::string expect(std::string_view line) { return "< " + std::string(line); }

    struct Options
    {
        // The device reads at most this many bytes every 10 ms, as a device on a slow line
        // does; 0 reads as fast as the library sends.
        std::size_t bytesPerTick = 0;
        // Connections beyond the scripts given get the last script again; without this they
        // are closed unanswered.
        bool repeatLastScript = true;
    };

    // The n-th connection (from 0) plays scripts[n]. Listens at once; listening() says
    // whether it could.
    FakeDevice(const std::string &path, std::vector<Script> scripts)
        : FakeDevice(path, std::move(scripts), Options())
    {
    }
    FakeDevice(const std::string &path, std::vector<Script> scripts, Options options)
        : m_options(options),
          m_scripts(std::make_shared<const std::vector<Script>>(std::move(scripts)))
    {
        int lock = -1;
        m_listen.reset(velko::listenSocket(path, &lock, &m_error));
        m_lock.reset(lock);
        if (m_listen)
            m_thread = std::thread([this] { run(); });
    }
    ~FakeDevice()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    FakeDevice(const FakeDevice &) = delete;
    FakeDevice &operator=(const FakeDevice &) = delete;

    bool listening() const { return m_listen.valid(); }
    const std::string &error() const { return m_error; }

    // Scripts for the connections made from now on, the next one taking the first: a device
    // that changes its manner, as one plugged back in does.
    void setScripts(std::vector<Script> scripts)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scripts = std::make_shared<const std::vector<Script>>(std::move(scripts));
        m_nextScript = 0;
    }

    // Connections accepted so far.
    int connections() const { return m_connections; }
    // Connections whose script ran to its end.
    int scriptsRun() const { return m_scriptsRun; }

    // Every line the library sent, over every connection, in order.
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool received(const std::string &line) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_listen.get(), POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            velko::UniqueFd conn(accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!conn)
                continue;
            ++m_connections;
            // The scripts are shared, not copied: a flood of megabytes in one step must not
            // count in the memory of the program under test (this runs in its process).
            std::shared_ptr<const std::vector<Script>> scripts;
            std::size_t index = 0;
            bool scripted = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_scripts->empty() &&
                    (m_options.repeatLastScript || m_nextScript < m_scripts->size())) {
                    scripts = m_scripts;
                    index = std::min(m_nextScript, m_scripts->size() - 1);
                    scripted = true;
                }
                ++m_nextScript;
            }
            if (scripted)
                play(conn.get(), (*scripts)[index]);
        }
    }

    void play(int fd, const Script &script)
    {
        velko::LineBuffer buffer;
        std::vector<std::string> unread;
        bool open = true;
        for (const std::string &step : script) {
            if (!open || m_stop)
                return;
            if (step.empty())
                continue;
            if (step == HangUp) {
                ++m_scriptsRun;
                return;
            }
            const std::string_view text =
                std::string_view(step).substr(std::min<std::size_t>(2, step.size()));
            if (step.front() == '>') {
                open = velko::sendAll(fd, text, SendTimeoutMs);
                continue;
            }
            while (open && !m_stop) {
                const auto it = std::find(unread.begin(), unread.end(), text);
                if (it != unread.end()) {
                    unread.erase(unread.begin(), it + 1);
                    break;
                }
                unread.clear();
                open = readSome(fd, buffer, unread);
            }
        }
        if (!open || m_stop)
            return;
        ++m_scriptsRun;
        while (open && !m_stop)
            open = readSome(fd, buffer, unread);
    }

    // Reads what has come within a tick into got (and the record); false once the library
    // closed the connection.
    bool readSome(int fd, velko::LineBuffer &buffer, std::vector<std::string> &got)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, TickMs) <= 0)
            return true;
        std::vector<char> data(m_options.bytesPerTick ? m_options.bytesPerTick : 65536);
        const ssize_t n = recv(fd, data.data(), data.size(), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (n > 0) {
            auto lines = buffer.feed(std::string_view(data.data(), std::size_t(n)));
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lines.insert(m_lines.end(), lines.begin(), lines.end());
            }
            got.insert(got.end(), std::make_move_iterator(lines.begin()),
                       std::make_move_iterator(lines.end()));
        }
        if (m_options.bytesPerTick)
            std::this_thread::sleep_for(std::chrono::milliseconds(TickMs));
        return true;
    }

    static constexpr int TickMs = 10;
    static constexpr int SendTimeoutMs = 5000;

    const Options m_options;
    std::string m_error;
    velko::UniqueFd m_listen;
    velko::UniqueFd m_lock;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_scriptsRun{0};
    mutable std::mutex m_mutex;
    std::shared_ptr<const std::vector<Script>> m_scripts;
    std::size_t m_nextScript = 0;
    std::vector<std::string> m_lines;
};
