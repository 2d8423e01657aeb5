// The virtual VELKOPAD's end of the socket: accepts same-user connections, runs the device
// library's commands on the model and sends it keys and cards, and answers the control
// connections that tests and scripts use to press keys, swipe cards and pull the cable
// (PROTOCOL.md). A slow, silent or greedy peer never blocks or starves the device: output waits
// in a bounded queue per connection (QLocalSocket's) and a peer that lets it overflow is
// dropped; a connection that has not said HELLO within a couple of seconds is closed, and so is
// a control connection that sends no whole line for a while; programs, control connections and
// connections still to say HELLO are capped apart, so that no number of control connections
// shuts a program out, and one there is no room for is told so (busy) before it is closed;
// running out of descriptors pauses accepting for a moment instead of retrying at once.
#pragma once

#include "DesktopKeyboard.h"
#include "EventReaders.h"
#include "UniqueFd.h"
#include "VelkoPadModel.h"
#include "VelkoProtocol.h"
#include "VelkoSocket.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLocalSocket;
class QSocketNotifier;

class DeviceServer : public QObject
{
    Q_OBJECT

public:
    // Connections that have not said HELLO yet; one more is answered busy and closed as soon
    // as it is accepted.
    static constexpr int MaxGreeting = 32;
    // Programs (HOST) and control connections (CONTROL) at once, each role on its own count;
    // one more of a role is answered busy at its HELLO and closed.
    static constexpr int MaxHosts = 32;
    static constexpr int MaxControls = 32;
    // Time a new connection has to say HELLO.
    static constexpr int HelloDeadlineMs = 2000;
    // A control connection that sends no whole line for this long, idle or stuck halfway
    // through a line, is closed. Programs have none: a program may rightly say nothing for
    // hours.
    static constexpr int ControlIdleMs = 30000;
    // How long a refused peer has to take the line that says why.
    static constexpr int ClosingDeadlineMs = HelloDeadlineMs;
    // The first word of the ERR a connection with no room gets.
    static constexpr std::string_view BusyWord = "ocupado";
    // How long accepting pauses when the process is out of descriptors.
    static constexpr int AcceptPauseMs = 100;
    // A device started on demand ends once no program has been connected for this long (with
    // the cable out: none has tried to connect).
    static constexpr int OnDemandIdleMs = 3000;

    explicit DeviceServer(velkopad::VelkoPadModel &model, QObject *parent = nullptr);
    ~DeviceServer() override;

    bool listen(const std::string &path, QString *error);
    // Serves a connection the caller accepted (and checked); the server owns fd from here on.
    void serve(int fd);
    // Started by the device library: say idleEnded once no program has been connected for
    // OnDemandIdleMs, and none is on its way in (waiting to be accepted, or yet to greet).
    void setOnDemand(bool on);

    // Pulling the cable drops the program's connections and refuses new ones until it is
    // plugged back.
    void setPlugged(bool on, velkopad::KeySource source = velkopad::KeySource::Panel);
    int hostCount() const;
    int controlCount() const;
    // Every connection not yet closed, of every role.
    int connectionCount() const;
    // A shorter idle deadline for control connections, for tests.
    void setControlIdleMs(int ms) { m_controlIdleMs = ms; }
    // What draws the display and lights as a PNG at a scale (the panel), for SNAPSHOT.
    void setSnapshotter(std::function<QByteArray(int scale)> snapshot)
    {
        m_snapshot = std::move(snapshot);
    }
    // What types the keys into the desktop in desktop mode; none (the server's tests, a
    // device built without one): desktop mode reaches nothing, and says so.
    void setDesktopKeyboard(velkopad::DesktopKeyboard *keyboard);
    // Sends the keys to the programs (the device library) or to the desktop. Desktop mode
    // opens a way to the desktop; when none opens the mode is set all the same (as a keyboard
    // whose cable reaches nothing), the reason is said once on stderr and kept in
    // desktopProblem(), and the answer is false with *why.
    bool setKeysTo(velkopad::KeysTo to, std::string *why = nullptr);
    // Why desktop mode reaches nothing now; empty in program mode and while a way is open.
    const std::string &desktopProblem() const { return m_desktopProblem; }
    // The events kept, numbered, and the connections that read or wait on them.
    const EventReaders &events() const { return *m_events; }
    // How many events the ring keeps (EventLog's bounds).
    void setEventCapacity(std::size_t capacity);

signals:
    void hostsChanged(int count);
    // desktopProblem() changed.
    void desktopProblemChanged();
    // On demand, and no program for a while: time for the device to end.
    void idleEnded();

private:
    enum class Role { Unknown, Host, Control };
    struct Client
    {
        QLocalSocket *socket = nullptr;
        Role role = Role::Unknown;
        velko::LineBuffer lines;
        // Closes the connection when it fires: the HELLO deadline, then a control
        // connection's idle deadline, or the time a refused peer has to take its answer.
        QTimer *deadline = nullptr;
        // Refused: nothing more is read or sent; the answer goes out, then the connection ends.
        bool closing = false;
        bool dead = false;
        int pid = -1; // a program's process, for its connect and disconnect events
        // A control connection's keys are being typed into the desktop: the lines that come
        // meanwhile wait here, and are taken in order once the keys' answer is out.
        bool typing = false;
        std::vector<std::string> held;
    };

    void acceptClients();
    void readFrom(Client *client);
    void handle(Client *client, const velko::Message &message);
    void handleHost(const velko::Message &message);
    // A control connection's commands, each group by its own handler (ControlCommands.cpp),
    // found in one table by verb; a verb not in it is not a control command and is ignored.
    void handleControl(Client *client, const velko::Message &message);
    using ControlHandler = void (DeviceServer::*)(Client *, const velko::Message &);
    static ControlHandler controlHandler(velko::Verb verb);
    void controlState(Client *client, const velko::Message &message);
    // PRESS, TYPE: keys pressed as on the panel.
    void controlKeys(Client *client, const velko::Message &message);
    // SWIPE, BADREAD.
    void controlCard(Client *client, const velko::Message &message);
    // UNPLUG, PLUG.
    void controlCable(Client *client, const velko::Message &message);
    // WIDTH, SCROLL, CLEARCOVERAGE: the panel's own settings and counters.
    void controlSettings(Client *client, const velko::Message &message);
    // KEYSTO.
    void controlKeysTo(Client *client, const velko::Message &message);
    // Desktop mode has a way open, opening one when there is none; false with *why otherwise.
    bool desktopReady(std::string *why);
    void setDesktopProblem(const std::string &why);
    // One byte of a key's output, in desktop mode.
    void toDesktop(unsigned char ch);
    // The keys of a control command are typed: its answer, then the lines held meanwhile.
    void keysTyped(Client *client, const std::string &failure);
    // A line from a control connection, or one held while its keys were typed.
    void takeLine(Client *client, const std::string &line);
    // The device as a test instrument (InstrumentCommands.cpp): EVENTS, WAIT, SNAPSHOT and a
    // control connection's RESET.
    void handleInstrument(Client *client, const velko::Message &message);
    void hostEvent(std::string_view type, int pid);
    // A display command's arguments, for its event.
    static velkopad::DeviceEvent displayArgs(const velko::Message &message);
    void greet(Client *client, const velko::Message &hello);
    void refuse(Client *client, const std::string &why);
    int greetingCount() const;
    void reply(Client *client, velko::Verb verb, const std::vector<std::string> &args = {});
    void send(Client *client, const std::string &line);
    void drop(Client *client);
    void sweep();
    void toHosts(const std::string &line);
    std::vector<std::string> state() const;
    void updateIdleTimer();
    bool connectionWaiting() const;

    velkopad::VelkoPadModel &m_model;
    velko::UniqueFd m_listenFd;
    velko::UniqueFd m_lockFd;
    std::string m_path;
    velko::SocketFile m_socketFile;
    QSocketNotifier *m_acceptor = nullptr;
    std::vector<std::unique_ptr<Client>> m_clients;
    bool m_onDemand = false;
    int m_controlIdleMs = ControlIdleMs;
    QTimer m_idle;
    EventReaders *m_events = nullptr;
    std::function<QByteArray(int)> m_snapshot;
    velkopad::DesktopKeyboard *m_desktop = nullptr;
    std::string m_desktopProblem;
    // The first byte a control command's keys could not type into the desktop, and why.
    std::string m_typeFailure;
    // A control command's keys are being pressed.
    bool m_controlKeys = false;
};
