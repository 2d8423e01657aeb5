// A control connection to a running virtual VELKOPAD, for tests and scripts: press its keys,
// swipe cards, pull its cable and read its state (PROTOCOL.md, "Control connections").
// Blocking, with a timeout on every wait; no Qt needed.
#pragma once

#include "UniqueFd.h"
#include "VelkoProtocol.h"
#include "VelkoSocket.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class VelkoPadControl
{
public:
    using State = std::map<std::string, std::string>;

    VelkoPadControl() = default;
    VelkoPadControl(const VelkoPadControl &) = delete;
    VelkoPadControl &operator=(const VelkoPadControl &) = delete;
    ~VelkoPadControl();

    // Connects to the device at path, retrying until it listens or timeoutMs passes. false
    // when nothing answered, or when the device refused the connection (refusal() says why).
    bool connect(const std::string &path, int timeoutMs = 5000);
    // The device's reason when it refused the last connect() at its HELLO; empty otherwise.
    const std::string &refusal() const { return m_refusal; }
    // The refusal says the device has no room for another connection now.
    bool busy() const;
    // Why the last connect() reached no device at all: nothing there, or not for this user.
    velko::ConnectFailure unreachable() const { return m_unreachable; }
    void disconnect();
    bool isConnected() const { return m_fd.valid(); }
    // The device program's process id, from the socket's peer credentials; -1 when unknown.
    int devicePid() const;

    // Sends one command and returns the device's answer (OK, ERR or STATE); nullopt when it
    // did not answer within timeoutMs. A connection the device has closed meanwhile (a control
    // connection idle past its deadline) is made again first.
    std::optional<velko::Message>
    command(std::string_view verb, const std::vector<std::string> &args = {}, int timeoutMs = 3000);
    // Sends a command whose answer comes in several lines (EVENTS, WAIT, SNAPSHOT), to be read
    // with next(). False when it could not be sent.
    bool send(std::string_view verb, const std::vector<std::string> &args = {},
              int timeoutMs = 3000);
    // The device's next line, waiting at most timeoutMs; nullopt at a timeout or once the
    // device has closed the connection (isConnected() is false then).
    std::optional<velko::Message> next(int timeoutMs) { return readMessage(timeoutMs); }
    // The connection's descriptor, to wait on it beside others; -1 when not connected.
    int descriptor() const { return m_fd.get(); }
    // Lines already read from the device and not yet taken by next(): no need to wait.
    bool linesWaiting() const { return !m_ready.empty(); }
    // True when the device answered OK.
    bool ok(std::string_view verb, const std::vector<std::string> &args = {});
    // The device's state, e.g. state()["line1"]; empty when it did not answer.
    State state();
    // Polls the state until test accepts it or timeoutMs passes.
    bool waitFor(const std::function<bool(const State &)> &test, int timeoutMs = 5000);

private:
    std::optional<velko::Message> readMessage(int timeoutMs);
    bool closedByDevice() const;

    velko::UniqueFd m_fd;
    std::string m_path;
    std::string m_refusal;
    velko::ConnectFailure m_unreachable = velko::ConnectFailure::None;
    velko::LineBuffer m_lines;
    std::vector<std::string> m_ready;
};
