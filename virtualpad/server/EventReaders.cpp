#include "EventReaders.h"

#include "VelkoProtocol.h"

#include <QLocalSocket>
#include <QTimer>

#include <algorithm>

using velkopad::EventLog;

namespace {

// The fields of a kept STATE line.
std::vector<std::string> fieldsOf(const std::string &stateLine)
{
    std::string_view line = stateLine;
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    const auto message = velko::parseMessage(line);
    return message ? message->args : std::vector<std::string>{};
}

} // namespace

EventReaders::EventReaders(std::function<std::vector<std::string>()> state, QObject *parent)
    : QObject(parent), m_state(std::move(state))
{
}

EventReaders::~EventReaders() = default;

void EventReaders::write(QLocalSocket *socket, const std::string &line)
{
    socket->write(line.data(), qint64(line.size()));
}

void EventReaders::record(const velkopad::DeviceEvent &event)
{
    const std::vector<std::string> state = m_state();
    const EventLog::Entry &entry = m_log.append(event, state);
    ++m_depth;
    for (auto &reader : m_readers) {
        if (reader->socket)
            pump(*reader);
    }
    for (auto &waiter : m_waiters) {
        if (waiter->socket)
            check(*waiter, &entry, state, entry.state);
    }
    --m_depth;
    sweep();
}

void EventReaders::read(QLocalSocket *socket, std::uint64_t since, bool follow, bool showCard)
{
    auto reader = std::make_unique<Reader>();
    reader->socket = socket;
    reader->next = std::max<std::uint64_t>(since, 1);
    reader->end = follow ? 0 : m_log.nextSeq();
    reader->showCard = showCard;
    // A reader that took what waited gets more.
    connect(socket, &QLocalSocket::bytesWritten, this, [this, socket] {
        ++m_depth;
        for (auto &r : m_readers) {
            if (r->socket == socket)
                pump(*r);
        }
        --m_depth;
        sweep();
    });
    m_readers.push_back(std::move(reader));
    ++m_depth;
    pump(*m_readers.back());
    --m_depth;
    sweep();
}

void EventReaders::pump(Reader &reader)
{
    QLocalSocket *socket = reader.socket;
    // Lines go out while little waits for the reader; what the socket takes at once makes room
    // for more. Past ReaderBuffer the rest waits for bytesWritten, and the reader for the ring.
    bool more = true;
    while (more && reader.socket) {
        while (reader.socket && socket->bytesToWrite() < ReaderBuffer) {
            if (reader.next < m_log.firstSeq()) {
                write(socket,
                      velko::formatMessage(velko::Verb::Event,
                                           {EventLog::lostLine(m_log.firstSeq() - reader.next)}));
                reader.next = m_log.firstSeq();
            }
            if (reader.end != 0 && reader.next >= reader.end) {
                write(socket, velko::formatMessage(velko::Verb::Ok));
                reader.socket = nullptr;
                disconnect(socket, &QLocalSocket::bytesWritten, this, nullptr);
                socket->flush();
                finish(socket);
                return;
            }
            const EventLog::Entry *entry = m_log.find(reader.next);
            if (!entry) {
                more = false; // up to date
                break;
            }
            const std::string &json =
                reader.showCard && !entry->shownJson.empty() ? entry->shownJson : entry->json;
            write(socket, velko::formatMessage(velko::Verb::Event, {json}));
            ++reader.next;
        }
        socket->flush();
        // A socket that took nothing more leaves the rest to its next bytesWritten.
        more = more && socket->bytesToWrite() < ReaderBuffer;
    }
}

bool EventReaders::wait(QLocalSocket *socket, int timeoutMs, std::uint64_t since,
                        const std::vector<std::string> &conditions, std::string *why)
{
    auto waiter = std::make_unique<Waiter>();
    waiter->socket = socket;
    for (const std::string &word : conditions) {
        auto condition = velkopad::parseCondition(word, why);
        if (!condition)
            return false;
        waiter->conditions.push_back(std::move(*condition));
    }
    waiter->met.assign(waiter->conditions.size(), false);
    Waiter *raw = waiter.get();
    m_waiters.push_back(std::move(waiter));
    ++m_depth;
    bool over = false;
    // From an earlier number: each kept moment since, in order, then the state as it is.
    if (since != 0) {
        for (std::uint64_t seq = std::max(since, m_log.firstSeq()); !over && seq < m_log.nextSeq();
             ++seq) {
            const EventLog::Entry *entry = m_log.find(seq);
            over = check(*raw, entry, fieldsOf(entry->state), entry->state);
        }
    }
    if (!over) {
        const std::vector<std::string> state = m_state();
        over = check(*raw, nullptr, state, velko::formatMessage(velko::Verb::State, state));
    }
    if (!over) {
        raw->timer = new QTimer(this);
        raw->timer->setSingleShot(true);
        connect(raw->timer, &QTimer::timeout, this, [this, raw] {
            if (!raw->socket)
                return;
            QLocalSocket *socket = raw->socket;
            write(socket,
                  velko::formatMessage(velko::Verb::Err, {std::string(TimeoutWord) + ": " +
                                                          "nenhum momento satisfez as condições"}));
            socket->flush();
            raw->socket = nullptr;
            finish(socket);
            sweep();
        });
        raw->timer->start(timeoutMs);
    }
    --m_depth;
    sweep();
    return true;
}

bool EventReaders::check(Waiter &waiter, const EventLog::Entry *entry,
                         const std::vector<std::string> &state, const std::string &stateLine)
{
    using Kind = velkopad::Condition::Kind;
    bool anyEvent = false;
    for (std::size_t i = 0; i < waiter.conditions.size(); ++i) {
        const auto &condition = waiter.conditions[i];
        if (condition.kind != Kind::Event)
            continue;
        anyEvent = true;
        if (entry && entry->type == condition.value)
            waiter.met[i] = true;
        if (!waiter.met[i])
            return false;
    }
    for (const auto &condition : waiter.conditions) {
        if (condition.kind != Kind::Event && !velkopad::stateHolds(condition, state))
            return false;
    }
    QLocalSocket *socket = waiter.socket;
    // The event of the moment comes first when events were waited for; the state it left is
    // the answer.
    if (anyEvent && entry)
        write(socket, velko::formatMessage(velko::Verb::Event, {entry->json}));
    write(socket, stateLine);
    socket->flush();
    waiter.socket = nullptr;
    finish(socket);
    return true;
}

void EventReaders::finish(QLocalSocket *socket)
{
    emit done(socket);
}

bool EventReaders::serving(const QLocalSocket *socket) const
{
    return std::any_of(m_readers.begin(), m_readers.end(),
                       [&](const auto &r) { return r->socket == socket; }) ||
           std::any_of(m_waiters.begin(), m_waiters.end(),
                       [&](const auto &w) { return w->socket == socket; });
}

void EventReaders::forget(QLocalSocket *socket)
{
    disconnect(socket, nullptr, this, nullptr);
    for (auto &reader : m_readers) {
        if (reader->socket == socket)
            reader->socket = nullptr;
    }
    for (auto &waiter : m_waiters) {
        if (waiter->socket == socket)
            waiter->socket = nullptr;
    }
    sweep();
}

void EventReaders::sweep()
{
    if (m_depth > 0)
        return;
    std::erase_if(m_readers, [](const auto &r) { return !r->socket; });
    std::erase_if(m_waiters, [](const auto &w) {
        if (w->socket)
            return false;
        if (w->timer) {
            w->timer->stop();
            w->timer->deleteLater();
        }
        return true;
    });
}
