// The virtual VELKOPAD's end of the socket: accepts same-user connections, runs the device
// library's commands on the model and sends it keys and cards, and answers the control
// connections that tests and scripts use to press keys, swipe cards and pull the cable
// (PROTOCOL.md). A slow, silent or greedy peer never blocks or starves the device: output waits
// in a bounded queue per connection (QLocalSocket's) and a peer that lets it overflow is
// dropped, a connection that has not said HELLO within a couple of seconds is closed,
// connections are capped, and running out of descriptors pauses accepting for a moment
// instead of retrying at once.
#pragma once

#include "VelkoPadModel.h"
#include "VelkoProtocol.h"
#include "VelkoSocket.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class QLocalSocket;
class QSocketNotifier;

class DeviceServer : public QObject
{
    Q_OBJECT

public:
    // Connections at once, of every role; one more is closed as soon as it is accepted.
    static constexpr int MaxConnections = 32;
    // Time a new connection has to say HELLO.
    static constexpr int HelloDeadlineMs = 2000;
    // How long accepting pauses when the process is out of descriptors.
    static constexpr int AcceptPauseMs = 100;

    explicit DeviceServer(velkopad::VelkoPadModel &model, QObject *parent = nullptr);
    ~DeviceServer() override;

    bool listen(const std::string &path, QString *error);
    // Serves a connection the caller accepted (and checked); the server owns fd from here on.
    void serve(int fd);
    // Started by the device library: quit once no program has been connected for a while.
    void setOnDemand(bool on);

    // Pulling the cable drops the program's connections and refuses new ones until it is
    // plugged back.
    void setPlugged(bool on);
    int hostCount() const;
    int connectionCount() const;

signals:
    void hostsChanged(int count);

private:
    enum class Role { Unknown, Host, Control };
    struct Client
    {
        QLocalSocket *socket = nullptr;
        Role role = Role::Unknown;
        velko::LineBuffer lines;
        bool dead = false;
    };

    void acceptClients();
    void readFrom(Client *client);
    void handle(Client *client, const velko::Message &message);
    void handleHost(const velko::Message &message);
    void handleControl(Client *client, const velko::Message &message);
    void reply(Client *client, velko::Verb verb, const std::vector<std::string> &args = {});
    void send(Client *client, const std::string &line);
    void drop(Client *client);
    void sweep();
    void toHosts(const std::string &line);
    std::vector<std::string> state() const;
    void updateIdleTimer();

    velkopad::VelkoPadModel &m_model;
    int m_listenFd = -1;
    int m_lockFd = -1;
    std::string m_path;
    velko::SocketFile m_socketFile;
    QSocketNotifier *m_acceptor = nullptr;
    std::vector<std::unique_ptr<Client>> m_clients;
    bool m_onDemand = false;
    QTimer m_idle;
};
