/*
 * Speaks a line protocol over a local socket, one request at a time. connect opens the socket and
 * exchanges HELLO; command sends a line and takes the next message as its answer, and ok, state
 * and waitFor build on it. Answers are matched to requests by order alone, so an answer begun with
 * send must be read to its end before the next command.
 */
#include "VelkoPadControl.h"

#include "VelkoSocket.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as waiting forever; less than a whole
// millisecond counts as 0.
int msLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

VelkoPadControl::~VelkoPadControl()
{
    disconnect();
}

// command and send reconnect by passing m_path itself as path, so disconnect must leave m_path
// alone. A timeoutMs of 0 makes one attempt.
bool VelkoPadControl::connect(const std::string &path, int timeoutMs)
{
    disconnect();
    m_path = path;
    m_refusal.clear();
    m_unreachable = velko::ConnectFailure::None;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        m_fd.reset(velko::connectSocket(path, nullptr, &m_unreachable));
        if (m_fd)
            break;
        // Waiting changes nothing for a device this user may not reach.
        if (m_unreachable == velko::ConnectFailure::AnotherUser ||
            m_unreachable == velko::ConnectFailure::NotAllowed || msLeft(deadline) == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The extra second leaves time for the handshake when the deadline is used up, as with a
    // timeoutMs of 0.
    const auto hello = command("HELLO", {std::to_string(velko::ProtocolVersion), "CONTROL"},
                               msLeft(deadline) + 1000);
    if (!hello || hello->verb != velko::Verb::Hello) {
        if (hello && hello->verb == velko::Verb::Err)
            m_refusal = hello->args[0];
        disconnect();
        return false;
    }
    // Only a device of this protocol's version may answer (the device library refuses any
    // other too).
    if (hello->intArg(0) != velko::ProtocolVersion || hello->args[1] != "DEVICE") {
        m_refusal = "quem respondeu não é um aparelho desta versão do protocolo: HELLO " +
                    hello->args[0] + " " + hello->args[1];
        disconnect();
        return false;
    }
    return true;
}

bool VelkoPadControl::busy() const
{
    return m_refusal.starts_with("ocupado");
}

// A poll with timeout 0 neither waits nor reads, so lines still in the socket stay there. Data
// alone does not count as closed.
bool VelkoPadControl::closedByDevice() const
{
    pollfd p{m_fd.get(), POLLIN | POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

int VelkoPadControl::devicePid() const
{
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (!m_fd || getsockopt(m_fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return -1;
    return cred.pid;
}

// Lines and fragments left from the old connection would otherwise be taken for answers on the
// next one.
void VelkoPadControl::disconnect()
{
    m_fd.reset();
    m_lines = velko::LineBuffer();
    m_ready.clear();
}

std::optional<velko::Message> VelkoPadControl::readMessage(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_fd) {
        // Lines already here are served before the deadline is looked at, so even a timeout of 0
        // returns them; those that do not parse are dropped.
        while (!m_ready.empty()) {
            const std::string line = m_ready.front();
            m_ready.erase(m_ready.begin());
            if (auto message = velko::parseMessage(line))
                return message;
        }
        pollfd p{m_fd.get(), POLLIN, 0};
        const int left = msLeft(deadline);
        if (left == 0 || poll(&p, 1, left) <= 0)
            return std::nullopt;
        char data[4096];
        const ssize_t n = recv(m_fd.get(), data, sizeof data, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            disconnect();
            return std::nullopt;
        }
        for (auto &line : m_lines.feed(std::string_view(data, std::size_t(n))))
            m_ready.push_back(std::move(line));
    }
    return std::nullopt;
}

std::optional<velko::Message>
VelkoPadControl::command(std::string_view verb, const std::vector<std::string> &args, int timeoutMs)
{
    // Only a socket found closed here is renewed, with one attempt; without a socket the caller
    // must connect() again. HELLO is left out because connect sends it through command, which
    // would then call connect again.
    if (m_fd && verb != "HELLO" && closedByDevice() && !connect(m_path, 0))
        return std::nullopt;
    if (!m_fd || !velko::sendAll(m_fd.get(), velko::formatMessage(verb, args), timeoutMs))
        return std::nullopt;
    return readMessage(timeoutMs);
}

bool VelkoPadControl::send(std::string_view verb, const std::vector<std::string> &args,
                           int timeoutMs)
{
    if (m_fd && closedByDevice() && !connect(m_path, 0))
        return false;
    return m_fd && velko::sendAll(m_fd.get(), velko::formatMessage(verb, args), timeoutMs);
}

bool VelkoPadControl::ok(std::string_view verb, const std::vector<std::string> &args)
{
    const auto answer = command(verb, args);
    return answer && answer->verb == velko::Verb::Ok;
}

VelkoPadControl::State VelkoPadControl::state()
{
    State state;
    const auto answer = command("STATE");
    if (!answer || answer->verb != velko::Verb::State)
        return state;
    for (const auto &field : answer->args) {
        // Split at the first '=': "line1=A=B" gives line1 the value "A=B".
        const auto eq = field.find('=');
        if (eq != std::string::npos)
            state[field.substr(0, eq)] = field.substr(eq + 1);
    }
    return state;
}

// The state is read at least once, even with a timeoutMs of 0, and a missing answer never reaches
// test. A slow answer can carry the wait past timeoutMs, since state() uses command's own timeout.
bool VelkoPadControl::waitFor(const std::function<bool(const State &)> &test, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const State s = state();
        if (!s.empty() && test(s))
            return true;
        if (msLeft(deadline) == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
