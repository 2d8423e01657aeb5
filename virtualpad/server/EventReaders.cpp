#include "EventReaders.h"

#include "VelkoProtocol.h"

#include <QLocalSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>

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
    : QObject(parent), m_state(std::move(state)), m_catchUp(new QTimer(this))
{
    m_catchUp->setInterval(0);
    connect(m_catchUp, &QTimer::timeout, this, &EventReaders::catchUp);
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
        // One still catching up reaches this event in the ring, in its order.
        if (waiter->socket && waiter->next == 0)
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
    // A number the ring no longer keeps would leave the wait blind to what happened then; one
    // past the next event would start it on events to come as if they were kept.
    if (since != 0 && since < m_log.firstSeq()) {
        const std::uint64_t lost = m_log.firstSeq() - since;
        *why = std::string(LostWord) + ": " + std::to_string(lost) + " " +
               (lost == 1 ? "evento" : "eventos") + " desde " + std::to_string(since) +
               " já saíram do registro (o primeiro guardado é " + std::to_string(m_log.firstSeq()) +
               ")";
        return false;
    }
    if (since > m_log.nextSeq()) {
        *why = std::string(FutureWord) + ": " + std::to_string(since) + " (o último é " +
               std::to_string(m_log.nextSeq() - 1) + ")";
        return false;
    }
    auto waiter = std::make_unique<Waiter>();
    waiter->socket = socket;
    waiter->memory = sizeof(Waiter);
    for (const std::string &word : conditions) {
        auto condition = velkopad::parseCondition(word, why);
        if (!condition)
            return false;
        waiter->memory += condition->memoryCeiling() + word.size();
        waiter->conditions.push_back(std::move(*condition));
    }
    if (m_waitMemory + waiter->memory > WaitsMemory) {
        constexpr std::size_t MiB = 1024 * 1024;
        *why = std::string(NoRoomWord) + ": as esperas em curso ocupam " +
               std::to_string((m_waitMemory + MiB - 1) / MiB) + " de " +
               std::to_string(WaitsMemory / MiB) + " MiB e esta pede " +
               std::to_string((waiter->memory + MiB - 1) / MiB) +
               "; tente de novo quando alguma terminar";
        return false;
    }
    m_waitMemory += waiter->memory;
    waiter->met.assign(waiter->conditions.size(), false);
    waiter->seen.assign(waiter->conditions.size(), std::string());
    waiter->held.assign(waiter->conditions.size(), -1);
    waiter->next = since != 0 && since < m_log.nextSeq() ? since : 0;
    Waiter *raw = waiter.get();
    m_waiters.push_back(std::move(waiter));
    // The timeout counts from the request, the kept events' checking included.
    raw->timer = new QTimer(this);
    raw->timer->setSingleShot(true);
    connect(raw->timer, &QTimer::timeout, this, [this, raw] {
        if (!raw->socket)
            return;
        // Every kept event since the number is checked, however short the timeout.
        if (raw->next != 0) {
            raw->expired = true;
            return;
        }
        timeOut(*raw);
        sweep();
    });
    raw->timer->start(timeoutMs);
    if (raw->next == 0) {
        ++m_depth;
        const std::vector<std::string> state = m_state();
        check(*raw, nullptr, state, velko::formatMessage(velko::Verb::State, state));
        --m_depth;
        sweep();
    } else {
        // The first slice now: a short history is answered at once.
        catchUp();
    }
    return true;
}

void EventReaders::catchUp()
{
    // Each wait that is catching up gets one slice per turn of the event loop: at least one
    // event, then as many as fit in a couple of milliseconds.
    constexpr auto Slice = std::chrono::milliseconds(2);
    bool behind = false;
    ++m_depth;
    for (auto &waiter : m_waiters) {
        if (!waiter->socket || waiter->next == 0)
            continue;
        const auto until = std::chrono::steady_clock::now() + Slice;
        bool over = false;
        do {
            if (waiter->next < m_log.firstSeq()) {
                // The ring moved past it while it was checking: the events between are gone.
                const std::uint64_t lost = m_log.firstSeq() - waiter->next;
                answer(*waiter,
                       velko::formatMessage(velko::Verb::Err,
                                            {std::string(LostWord) + ": " + std::to_string(lost) +
                                             " eventos saíram do registro antes de conferidos"}));
                over = true;
                break;
            }
            const EventLog::Entry *entry = m_log.find(waiter->next);
            if (!entry)
                break;
            ++waiter->next;
            over = check(*waiter, entry, fieldsOf(entry->state), entry->state);
        } while (!over && std::chrono::steady_clock::now() < until);
        if (over || !waiter->socket)
            continue;
        if (waiter->next >= m_log.nextSeq()) {
            waiter->next = 0; // caught up: the state as it is, then each event as it happens
            const std::vector<std::string> state = m_state();
            if (!check(*waiter, nullptr, state, velko::formatMessage(velko::Verb::State, state)) &&
                waiter->expired)
                timeOut(*waiter);
        } else {
            behind = true;
        }
    }
    --m_depth;
    if (behind)
        m_catchUp->start();
    else
        m_catchUp->stop();
    sweep();
}

bool EventReaders::holds(Waiter &waiter, std::size_t index, const std::vector<std::string> &state)
{
    const velkopad::Condition &condition = waiter.conditions[index];
    if (condition.kind != velkopad::Condition::Kind::Matches || condition.field >= state.size())
        return velkopad::stateHolds(condition, state);
    const std::string &entry = state[condition.field];
    if (waiter.held[index] < 0 || waiter.seen[index] != entry) {
        waiter.seen[index] = entry;
        waiter.held[index] = velkopad::stateHolds(condition, state) ? 1 : 0;
    }
    return waiter.held[index] == 1;
}

bool EventReaders::check(Waiter &waiter, const EventLog::Entry *entry,
                         const std::vector<std::string> &state, const std::string &stateLine)
{
    using Kind = velkopad::Condition::Kind;
    bool anyEvent = false, allMet = true;
    // Each event condition sees the event, whichever of them is still unmet.
    for (std::size_t i = 0; i < waiter.conditions.size(); ++i) {
        const auto &condition = waiter.conditions[i];
        if (condition.kind != Kind::Event)
            continue;
        anyEvent = true;
        if (entry && entry->type == condition.value)
            waiter.met[i] = true;
        allMet = allMet && waiter.met[i];
    }
    if (!allMet)
        return false;
    for (std::size_t i = 0; i < waiter.conditions.size(); ++i) {
        if (waiter.conditions[i].kind != Kind::Event && !holds(waiter, i, state))
            return false;
    }
    // The event of the moment comes first when events were waited for; the state it left is
    // the answer.
    if (anyEvent && entry)
        write(waiter.socket, velko::formatMessage(velko::Verb::Event, {entry->json}));
    answer(waiter, stateLine);
    return true;
}

void EventReaders::timeOut(Waiter &waiter)
{
    answer(waiter,
           velko::formatMessage(velko::Verb::Err, {std::string(TimeoutWord) + ": " +
                                                   "nenhum momento satisfez as condições"}));
}

void EventReaders::answer(Waiter &waiter, const std::string &line)
{
    QLocalSocket *socket = waiter.socket;
    write(socket, line);
    socket->flush();
    waiter.socket = nullptr;
    if (waiter.timer)
        waiter.timer->stop();
    finish(socket);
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
    std::erase_if(m_waiters, [this](const auto &w) {
        if (w->socket)
            return false;
        m_waitMemory -= w->memory;
        if (w->timer) {
            w->timer->stop();
            w->timer->deleteLater();
        }
        return true;
    });
}
