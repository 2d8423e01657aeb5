#include "DeviceServer.h"

#include "KeyMap.h"
#include "Keys.h"
#include "StateFields.h"
#include "Utf8.h"
#include "VelkoSocket.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Output waiting for a slow peer (in its socket's write buffer); past this the peer is dropped
// rather than the device growing without bound.
constexpr std::size_t MaxPending = 256 * 1024;

} // namespace

DeviceServer::DeviceServer(velkopad::VelkoPadModel &model, QObject *parent)
    : QObject(parent), m_model(model)
{
    // In desktop mode the keys go to the desktop alone: a program that uses the library, if it
    // has the focus, gets them from there, so never twice.
    m_model.onKeySent = [this](std::uint8_t vk, std::uint8_t ch) {
        if (m_model.keysTo() == velkopad::KeysTo::Desktop)
            toDesktop(ch);
        else
            toHosts(
                velko::formatMessage(velko::Verb::Key, {std::to_string(vk), std::to_string(ch)}));
    };
    m_model.onCardRead = [this](const velkopad::CardRead &read) {
        toHosts(velko::formatMessage(velko::Verb::Mcr, {read.coded, read.uncoded}));
    };
    m_events = new EventReaders([this] { return state(); }, this);
    m_model.onEvent = [this](const velkopad::DeviceEvent &event) {
        // Each key pressed on the panel is a lot of its own in desktop mode (its characters
        // follow its event): one that fails does not take the next keys with it. A control
        // command's keys are one lot, which its answer waits for.
        if (event.type == "key" && m_desktop && !m_controlKeys &&
            m_model.keysTo() == velkopad::KeysTo::Desktop)
            m_desktop->whenTyped([](const std::string &) {});
        m_events->record(event);
    };
    connect(m_events, &EventReaders::done, this, [this](QLocalSocket *socket) {
        for (auto &client : m_clients) {
            if (client->socket == socket && !client->dead)
                client->deadline->start(m_controlIdleMs);
        }
    });
    m_idle.setSingleShot(true);
    m_idle.setInterval(OnDemandIdleMs);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (!m_onDemand || hostCount() != 0)
            return;
        // A device slow to start (a loaded machine, its window still being made) may find its
        // idle time over before it ran its event loop once, with the program that started it
        // already at the door: it serves that program rather than ending under it.
        if (connectionWaiting() || greetingCount() > 0) {
            m_idle.start();
            return;
        }
        emit idleEnded();
    });
}

DeviceServer::~DeviceServer()
{
    for (auto &client : m_clients)
        drop(client.get());
    m_model.onKeySent = nullptr;
    m_model.onCardRead = nullptr;
    m_model.onEvent = nullptr;
    if (m_desktop) {
        m_desktop->close();
        m_desktop->onFault = nullptr;
    }
    if (m_listenFd) {
        m_listenFd.reset();
        // Only the files this device made, while the lock still keeps other devices away;
        // releasing them closes the lock.
        if (std::string why; !velko::releaseSocket(m_path, m_socketFile, m_lockFd.release(), &why))
            std::fprintf(stderr, "velkopad-virtual: %s\n", velko::printable(why).c_str());
    }
}

bool DeviceServer::listen(const std::string &path, QString *error)
{
    std::string why;
    int lockFd = -1;
    m_listenFd.reset(velko::listenSocket(path, &lockFd, &why, &m_socketFile));
    m_lockFd.reset(lockFd);
    if (!m_listenFd) {
        if (error)
            *error = QString::fromStdString(velko::printable(why)); // the path, as given
        return false;
    }
    m_path = path;
    // Accepting stays ours rather than QLocalServer's: that class closes the server and
    // removes whatever file is at its path on any failed accept (running out of descriptors,
    // say), and removes the path by name when it closes.
    m_acceptor = new QSocketNotifier(m_listenFd.get(), QSocketNotifier::Read, this);
    connect(m_acceptor, &QSocketNotifier::activated, this, &DeviceServer::acceptClients);
    return true;
}

void DeviceServer::setOnDemand(bool on)
{
    m_onDemand = on;
    updateIdleTimer();
}

void DeviceServer::updateIdleTimer()
{
    if (m_onDemand && hostCount() == 0) {
        if (!m_idle.isActive())
            m_idle.start();
    } else {
        m_idle.stop();
    }
}

int DeviceServer::hostCount() const
{
    return int(std::count_if(m_clients.begin(), m_clients.end(), [](const auto &client) {
        return !client->dead && !client->closing && client->role == Role::Host;
    }));
}

int DeviceServer::controlCount() const
{
    return int(std::count_if(m_clients.begin(), m_clients.end(), [](const auto &client) {
        return !client->dead && !client->closing && client->role == Role::Control;
    }));
}

void DeviceServer::setEventCapacity(std::size_t capacity)
{
    m_events->setCapacity(capacity);
}

bool DeviceServer::connectionWaiting() const
{
    if (!m_listenFd)
        return false;
    pollfd p{m_listenFd.get(), POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

int DeviceServer::greetingCount() const
{
    return int(std::count_if(m_clients.begin(), m_clients.end(), [](const auto &client) {
        return !client->dead && client->role == Role::Unknown;
    }));
}

int DeviceServer::connectionCount() const
{
    return int(std::count_if(m_clients.begin(), m_clients.end(),
                             [](const auto &client) { return !client->dead; }));
}

void DeviceServer::setPlugged(bool on, velkopad::KeySource source)
{
    if (!on) {
        for (auto &client : m_clients) {
            if (client->role == Role::Host)
                drop(client.get());
        }
    }
    m_model.setPlugged(on, source);
    emit hostsChanged(hostCount());
    updateIdleTimer();
}

void DeviceServer::acceptClients()
{
    while (true) {
        velko::UniqueFd fd(
            accept4(m_listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The waiting connection keeps the socket readable: trying again at once would
                // spin. Pause; the HELLO deadline frees descriptors meanwhile.
                m_acceptor->setEnabled(false);
                QTimer::singleShot(AcceptPauseMs, this, [this] { m_acceptor->setEnabled(true); });
            }
            return;
        }
        // Only the user who runs the device may drive it.
        if (!velko::peerIsUser(fd.get(), geteuid()))
            continue;
        if (greetingCount() >= MaxGreeting) {
            // A new socket's buffer is empty, so the one line always fits.
            const std::string busy = velko::formatMessage(
                velko::Verb::Err,
                {std::string(BusyWord) + ": conexões demais esperando o HELLO; tente de novo"});
            [[maybe_unused]] const auto sent =
                ::send(fd.get(), busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            continue;
        }
        serve(fd.release());
    }
}

void DeviceServer::serve(int fd)
{
    auto client = std::make_unique<Client>();
    Client *raw = client.get();
    raw->socket = new QLocalSocket(this);
    // Lines are taken out as soon as they come, so Qt needs no more than a line's room.
    raw->socket->setReadBufferSize(qint64(velko::MaxLineLength));
    velko::UniqueFd owned(fd);
    if (!raw->socket->setSocketDescriptor(owned.get())) {
        delete raw->socket;
        return;
    }
    owned.release(); // the socket's now
    connect(raw->socket, &QLocalSocket::readyRead, this, [this, raw] { readFrom(raw); });
    connect(raw->socket, &QLocalSocket::disconnected, this, [this, raw] { drop(raw); });
    // A peer that only stopped sending (shutdown(SHUT_WR)) has had its answers already: each
    // answer is flushed as it is made (reply()).
    connect(raw->socket, &QLocalSocket::errorOccurred, this, [this, raw] { drop(raw); });
    // Stopped by drop() and freed with the socket, so it never fires for a client gone.
    raw->deadline = new QTimer(raw->socket);
    raw->deadline->setSingleShot(true);
    connect(raw->deadline, &QTimer::timeout, this, [this, raw] { drop(raw); });
    raw->deadline->start(HelloDeadlineMs);
    m_clients.push_back(std::move(client));
}

void DeviceServer::readFrom(Client *client)
{
    char data[4096];
    while (!client->dead && !client->closing) {
        const qint64 n = client->socket->read(data, sizeof data);
        if (n <= 0)
            return; // nothing more for now; a failure arrives as errorOccurred
        for (const auto &line : client->lines.feed(std::string_view(data, std::size_t(n)))) {
            if (client->dead || client->closing)
                break;
            takeLine(client, line);
        }
    }
}

void DeviceServer::takeLine(Client *client, const std::string &line)
{
    if (client->typing) {
        // As many as a peer that sends without waiting may have on its way; more is a flood.
        if (client->held.size() >= 64)
            drop(client);
        else
            client->held.push_back(line);
        return;
    }
    // A whole line: not idle (a reader or waiter has no idle deadline meanwhile).
    if (client->role == Role::Control && !m_events->serving(client->socket))
        client->deadline->start(m_controlIdleMs);
    if (const auto message = velko::parseMessage(line))
        handle(client, *message);
}

void DeviceServer::handle(Client *client, const velko::Message &message)
{
    if (message.verb == velko::Verb::Hello) {
        if (client->role == Role::Unknown)
            greet(client, message);
        return;
    }
    if (client->role == Role::Host)
        handleHost(message);
    else if (client->role == Role::Control && !m_events->serving(client->socket))
        handleControl(client, message);
}

void DeviceServer::greet(Client *client, const velko::Message &hello)
{
    const int version = hello.intArg(0);
    if (version != velko::ProtocolVersion) {
        refuse(client, "versão " + std::to_string(version) +
                           " do protocolo não suportada; este aparelho fala a versão " +
                           std::to_string(velko::ProtocolVersion));
        return;
    }
    const std::string &role = hello.args[1];
    if (role == "HOST") {
        if (!m_model.plugged()) {
            // No cable: the program cannot see the device. Its try is an event, so a test of
            // an unplugged cable waits for it rather than sleeping.
            velkopad::DeviceEvent refused{"refused", {}, {}};
            refused.fields.number("pid", velko::peerPid(int(client->socket->socketDescriptor())))
                .text("call", "connect");
            m_events->record(refused);
            drop(client);
            // A program is there all the same, trying again and again: an unplugged device
            // started on demand ends only once none has tried for its idle time.
            if (m_onDemand)
                m_idle.start();
            return;
        }
        if (hostCount() >= MaxHosts) {
            refuse(client, std::string(BusyWord) + ": já há " + std::to_string(MaxHosts) +
                               " programas conectados");
            return;
        }
        client->role = Role::Host;
        client->deadline->stop();
        client->pid = velko::peerPid(int(client->socket->socketDescriptor()));
        hostEvent("connect", client->pid);
        emit hostsChanged(hostCount());
        updateIdleTimer();
    } else if (role == "CONTROL") {
        if (controlCount() >= MaxControls) {
            refuse(client, std::string(BusyWord) + ": já há " + std::to_string(MaxControls) +
                               " conexões de controle; tente de novo");
            return;
        }
        client->role = Role::Control;
        client->deadline->start(m_controlIdleMs);
    } else {
        refuse(client, "papel desconhecido \"" + role + "\" (HOST ou CONTROL)");
        return;
    }
    reply(client, velko::Verb::Hello, {std::to_string(velko::ProtocolVersion), "DEVICE"});
}

// Says why in one line, then closes the connection once the line is out.
void DeviceServer::refuse(Client *client, const std::string &why)
{
    reply(client, velko::Verb::Err, {why});
    if (client->dead || client->socket->bytesToWrite() == 0) {
        drop(client);
        return;
    }
    client->closing = true;
    client->deadline->start(ClosingDeadlineMs);
    client->socket->disconnectFromServer(); // disconnected follows once the line is out
}

void DeviceServer::handleHost(const velko::Message &m)
{
    using velko::Verb;
    const auto on = [&](std::size_t i) { return m.intArg(i) != 0; };
    switch (m.verb) {
    case Verb::Reset:
        m_model.reset();
        break;
    case Verb::Beep:
        m_model.setBuzzer(on(0));
        break;
    case Verb::KeyBeep:
        m_model.setKeyBeep(on(0));
        break;
    case Verb::Reader:
        m_model.setReader(on(0));
        break;
    case Verb::Pin:
        m_model.setPinPad(on(0));
        break;
    case Verb::Echo:
        m_model.setEcho(m.intArg(0), on(1));
        break;
    case Verb::EchoInt:
        m_model.setInternalEcho(on(0));
        break;
    case Verb::Kbd:
        m_model.setKeyboardEnabled(on(0));
        break;
    case Verb::NumLock:
        m_model.toggleNumLock();
        break;
    case Verb::CapsLock:
        m_model.toggleCapsLock();
        break;
    case Verb::Ch:
        m_model.displayCommand("ch", displayArgs(m),
                               [&](auto &d) { d.put(static_cast<unsigned char>(m.intArg(0))); });
        break;
    case Verb::Str:
        m_model.displayCommand("str", displayArgs(m), [&](auto &d) { d.write(m.args[0]); });
        break;
    case Verb::GoTo:
        m_model.displayCommand("goto", displayArgs(m),
                               [&](auto &d) { d.goTo(m.intArg(0), m.intArg(1)); });
        break;
    case Verb::FormFeed:
        m_model.displayCommand("ff", {}, [](auto &d) { d.formFeed(); });
        break;
    case Verb::BackSpace:
        m_model.displayCommand("bs", {}, [](auto &d) { d.backSpace(); });
        break;
    case Verb::LineFeed:
        m_model.displayCommand("lf", {}, [](auto &d) { d.lineFeed(); });
        break;
    case Verb::CarRet:
        m_model.displayCommand("cr", {}, [](auto &d) { d.carriageReturn(); });
        break;
    // Not a program's to send: ignored.
    case Verb::Hello:
    case Verb::Key:
    case Verb::Mcr:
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

void DeviceServer::handleControl(Client *client, const velko::Message &m)
{
    if (const ControlHandler handler = controlHandler(m.verb))
        (this->*handler)(client, m);
}

std::vector<std::string> DeviceServer::state() const
{
    return velkopad::formatState({m_model, hostCount()});
}

void DeviceServer::reply(Client *client, velko::Verb verb, const std::vector<std::string> &args)
{
    // A reason longer than an ERR carries (one naming every state field, say) is cut, at a
    // character's start, and ends in "…": the peer gets a line it can read, not one it refuses.
    if (verb == velko::Verb::Err && !args.empty() && args[0].size() > velko::MaxShortText) {
        std::string reason = args[0];
        std::size_t end = velko::MaxShortText - 3;
        while (end > 0 && (static_cast<unsigned char>(reason[end]) & 0xC0) == 0x80)
            --end;
        reason.resize(end);
        reason += "\u2026";
        send(client, velko::formatMessage(verb, {reason}));
    } else {
        send(client, velko::formatMessage(verb, args));
    }
    // Out now rather than from the event loop: Qt closes a socket as soon as it reads the
    // peer's end, and would drop an answer still waiting, so a peer that shut its side after
    // its commands would get none.
    if (!client->dead)
        client->socket->flush();
}

void DeviceServer::toHosts(const std::string &line)
{
    for (auto &client : m_clients) {
        if (!client->dead && client->role == Role::Host)
            send(client.get(), line);
    }
}

void DeviceServer::send(Client *client, const std::string &line)
{
    if (client->dead || client->closing)
        return;
    if (std::size_t(client->socket->bytesToWrite()) + line.size() > MaxPending) {
        drop(client);
        return;
    }
    client->socket->write(line.data(), qint64(line.size()));
}

void DeviceServer::drop(Client *client)
{
    if (client->dead)
        return;
    const bool wasHost = client->role == Role::Host;
    client->dead = true;
    client->deadline->stop();
    client->socket->disconnect(this);
    m_events->forget(client->socket);
    client->socket->abort();
    client->socket->deleteLater();
    // Freed from the event loop, never under a caller that still holds the pointer.
    QMetaObject::invokeMethod(this, &DeviceServer::sweep, Qt::QueuedConnection);
    if (wasHost) {
        hostEvent("disconnect", client->pid);
        emit hostsChanged(hostCount());
        updateIdleTimer();
    }
}

void DeviceServer::sweep()
{
    std::erase_if(m_clients, [](const auto &client) { return client->dead; });
}
