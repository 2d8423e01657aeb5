// Fuzzes the virtual device's side of one connection: any bytes a peer may send, in two reads,
// from the HELLO (or its absence) through the host's or the control connection's commands,
// with the cable plugged or not. The device must answer without crashing, keep at most one
// program connected, send only well-formed lines of its own, serve only a HELLO of this
// protocol's version in a known role, and let the connection go once the peer closes it.
#include "DeviceServer.h"
#include "VelkoPadModel.h"
#include "VelkoProtocol.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "devicelink_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Reads what the device sent into received (up to a bound); whether the peer's side has seen
// the device close.
bool drain(int fd, std::string &received)
{
    char data[4096];
    while (true) {
        const ssize_t n = recv(fd, data, sizeof data, MSG_DONTWAIT);
        if (n == 0)
            return true;
        if (n < 0)
            return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        if (received.size() < (1u << 20))
            received.append(data, std::size_t(n));
    }
}

// Whether the device's greeting may follow what the peer sent: only a HELLO of this version,
// as HOST or CONTROL, is answered with one.
bool greetedRightly(std::string_view sent)
{
    velko::LineBuffer lines;
    for (const auto &line : lines.feed(sent)) {
        const auto message = velko::parseMessage(line);
        if (!message || message->verb != velko::Verb::Hello)
            continue;
        return message->intArg(0) == velko::ProtocolVersion &&
               (message->args[1] == "HOST" || message->args[1] == "CONTROL");
    }
    return false;
}

// Every line the device sent is a message a device sends.
void checkReceived(std::string_view received, std::string_view sent)
{
    velko::LineBuffer lines;
    for (const auto &line : lines.feed(received)) {
        const auto message = velko::parseMessage(line);
        check(message.has_value());
        using velko::Verb;
        const Verb verb = message->verb;
        check(verb == Verb::Hello || verb == Verb::Key || verb == Verb::Mcr || verb == Verb::Ok ||
              verb == Verb::Err || verb == Verb::State || verb == Verb::Event ||
              verb == Verb::Data || verb == Verb::Seq);
        if (verb == Verb::Hello)
            check(line == "HELLO 1 DEVICE" && greetedRightly(sent));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    application();
    // The first byte: the cable (bit 0) and where the stream is cut into two reads.
    const bool plugged = size == 0 || (data[0] & 1);
    const std::string_view all =
        size ? std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1)
             : std::string_view();
    const std::size_t cut = size ? std::min<std::size_t>((data[0] >> 1) * 33u, all.size()) : 0;

    velkopad::VelkoPadModel model;
    DeviceServer server(model);
    server.setPlugged(plugged);
    int pair[2];
    check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) == 0);
    server.serve(pair[0]);
    std::string received;
    for (const auto part : {all.substr(0, cut), all.substr(cut)}) {
        if (!part.empty())
            (void)send(pair[1], part.data(), part.size(), MSG_NOSIGNAL);
        QCoreApplication::processEvents();
        drain(pair[1], received);
        check(server.hostCount() <= 1);
    }
    shutdown(pair[1], SHUT_WR);
    // The device reads to the end and lets the connection go.
    for (int round = 0; round < 1000 && server.connectionCount() > 0; ++round) {
        QCoreApplication::processEvents();
        drain(pair[1], received);
    }
    check(server.connectionCount() == 0);
    checkReceived(received, all);
    check(server.hostCount() == 0);
    close(pair[1]);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
