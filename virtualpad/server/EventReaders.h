// The control connections that read the device's events or wait on a condition: a reader is
// given the kept events from a number on (then, following, each new one as it happens), a
// waiter is answered at the first moment every condition holds, checked at each event as it
// is recorded (and, for a wait from an earlier number, at each kept event first, a slice at a
// time so that the device answers everyone else meanwhile). A reader that does not take its
// lines costs the device nothing: no more than ReaderBuffer waits for it, the ring moves on
// without it, and once it reads again it is told how many it lost. The waits together hold
// no more than WaitsMemory: one that would take more is refused until others end.
#pragma once

#include "Conditions.h"
#include "EventLog.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLocalSocket;
class QTimer;

class EventReaders : public QObject
{
    Q_OBJECT

public:
    // Output that may wait unread for a reader before the device stops writing to it.
    static constexpr qint64 ReaderBuffer = 64 * 1024;
    // The first words of the ERR a wait that timed out gets.
    static constexpr std::string_view TimeoutWord = "tempo esgotado";
    // The first words of the ERR for a wait from a number the ring no longer keeps, one past
    // the next event, and one the waits' memory has no room for.
    static constexpr std::string_view LostWord = "eventos perdidos";
    static constexpr std::string_view FutureWord = "evento ainda não houve";
    static constexpr std::string_view NoRoomWord = "sem memória para mais esperas";
    // What all waits may hold at once: their conditions, each regular expression at the most
    // its matcher may take (velkopad::MaxExpressionMemory).
    static constexpr std::size_t WaitsMemory = 128u * 1024 * 1024;

    // state: the STATE answer's fields as they are now.
    explicit EventReaders(std::function<std::vector<std::string>()> state,
                          QObject *parent = nullptr);
    ~EventReaders() override;

    // Numbers and keeps an event, hands it to the followers and checks the waits.
    void record(const velkopad::DeviceEvent &event);

    // EVENTS: the kept events from since on (the oldest kept when since is older), as EVENT
    // lines; then OK, or, following, each new event until the connection ends.
    void read(QLocalSocket *socket, std::uint64_t since, bool follow, bool showCard);
    // WAIT: since 0 for from now on. False, with why, for a condition that is none.
    bool wait(QLocalSocket *socket, int timeoutMs, std::uint64_t since,
              const std::vector<std::string> &conditions, std::string *why);
    // The connection is reading or waiting: it takes no command meanwhile.
    bool serving(const QLocalSocket *socket) const;
    // The connection is gone.
    void forget(QLocalSocket *socket);

    const velkopad::EventLog &log() const { return m_log; }
    // How many events the ring keeps (EventLog's bounds); set before any wait from a number.
    void setCapacity(std::size_t capacity) { m_log.setCapacity(capacity); }
    // The memory the waits now hold, as WaitsMemory counts it.
    std::size_t waitMemory() const { return m_waitMemory; }

signals:
    // A reading without follow, or a wait, was answered: the connection takes commands again.
    void done(QLocalSocket *socket);

private:
    struct Reader
    {
        QLocalSocket *socket = nullptr;
        std::uint64_t next = 0;
        std::uint64_t end = 0; // the first number not to send; 0 when following
        bool showCard = false;
    };
    struct Waiter
    {
        QLocalSocket *socket = nullptr;
        std::vector<velkopad::Condition> conditions;
        std::vector<bool> met; // the event conditions seen so far
        // Each expression's last value and whether it matched: most events leave a field as it
        // was, and it is not matched again.
        std::vector<std::string> seen;
        std::vector<signed char> held; // -1 before the first match
        std::uint64_t next = 0;        // the next kept event to check; 0 once caught up
        bool expired = false;          // the timeout passed while it was catching up
        std::size_t memory = 0;
        QTimer *timer = nullptr;
    };

    void pump(Reader &reader);
    // Whether the wait is over at this moment: an event (or none, for the state as it is) and
    // the state it left. Answers it when it is.
    bool check(Waiter &waiter, const velkopad::EventLog::Entry *entry,
               const std::vector<std::string> &state, const std::string &stateLine);
    // Whether one state condition holds, matched again only when its field changed.
    bool holds(Waiter &waiter, std::size_t index, const std::vector<std::string> &state);
    // Checks a slice of the kept events of each wait from an earlier number, then, caught up,
    // the state as it is; what is left goes on at the event loop's next turn.
    void catchUp();
    void answer(Waiter &waiter, const std::string &line);
    void timeOut(Waiter &waiter);
    void finish(QLocalSocket *socket);
    void write(QLocalSocket *socket, const std::string &line);
    void sweep();

    std::function<std::vector<std::string>()> m_state;
    velkopad::EventLog m_log;
    std::vector<std::unique_ptr<Reader>> m_readers;
    std::vector<std::unique_ptr<Waiter>> m_waiters;
    int m_depth = 0; // inside a loop over the lists: removal waits for its end
    std::size_t m_waitMemory = 0;
    QTimer *m_catchUp = nullptr;
};
