// Fuzzes the virtual device's side of one connection: any bytes a peer may send, in two reads,
// from the HELLO (or its absence) through the host's or the control connection's commands,
// with the cable plugged or not. The device must answer without crashing, keep at most one
// program connected, and let the connection go once the peer closes it.
#include "DeviceServer.h"
#include "VelkoPadModel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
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

// Reads and discards what the device sent; whether the peer's side has seen the device close.
bool drain(int fd)
{
    char data[4096];
    while (true) {
        const ssize_t n = recv(fd, data, sizeof data, MSG_DONTWAIT);
        if (n == 0)
            return true;
        if (n < 0)
            return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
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
    for (const auto part : {all.substr(0, cut), all.substr(cut)}) {
        if (!part.empty())
            (void)send(pair[1], part.data(), part.size(), MSG_NOSIGNAL);
        QCoreApplication::processEvents();
        drain(pair[1]);
        check(server.hostCount() <= 1);
    }
    shutdown(pair[1], SHUT_WR);
    // The device reads to the end and lets the connection go.
    for (int round = 0; round < 1000 && server.connectionCount() > 0; ++round) {
        QCoreApplication::processEvents();
        drain(pair[1]);
    }
    check(server.connectionCount() == 0);
    check(server.hostCount() == 0);
    close(pair[1]);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
