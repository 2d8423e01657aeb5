/*
 * Keeps the latest events in a bounded queue, each rendered once, on arrival, as JSON beside a
 * STATE line of that moment. append() numbers events without gaps and drops the oldest when full.
 * find() relies on that numbering, and lostLine() words a count of lost events.
 */
#include "EventLog.h"

#include "VelkoProtocol.h"

namespace velkopad {

namespace {

std::string line(std::uint64_t seq, long long ms, std::string_view type, const JsonMembers &fields)
{
    JsonMembers head;
    head.number("seq", static_cast<long long>(seq)).number("t_ms", ms).text("type", type);
    std::string json = "{" + head.members();
    if (!fields.empty())
        json += "," + fields.members();
    json += "}";
    // Every event fits an EVENT line; one that would not (none the device makes) loses its
    // details rather than its place in the sequence.
    if (json.size() > velko::MaxEventText)
        json = "{" + head.members() + ",\"cut\":true}";
    return json;
}

} // namespace

// At least 1: with 0, append() would pop from an empty queue.
EventLog::EventLog(std::size_t capacity) : m_capacity(capacity == 0 ? 1 : capacity) {}

void EventLog::setCapacity(std::size_t capacity)
{
    m_capacity = capacity == 0 ? 1 : capacity;
    while (m_entries.size() > m_capacity)
        m_entries.pop_front();
}

const EventLog::Entry &EventLog::append(const DeviceEvent &event,
                                        const std::vector<std::string> &state)
{
    // Equality is enough, since setCapacity() trims at once and each append adds one entry.
    if (m_entries.size() == m_capacity)
        m_entries.pop_front();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - m_start)
                             .count();
    Entry entry;
    entry.seq = m_next++;
    entry.type = event.type;
    entry.json = line(entry.seq, ms, event.type, event.fields);
    // Same number and time as json; stays empty when the event has no shown fields.
    if (!event.shownFields.empty())
        entry.shownJson = line(entry.seq, ms, event.type, event.shownFields);
    entry.state = velko::formatMessage(velko::Verb::State, state);
    m_entries.push_back(std::move(entry));
    return m_entries.back();
}

const EventLog::Entry *EventLog::find(std::uint64_t seq) const
{
    if (seq < firstSeq() || seq >= m_next)
        return nullptr;
    // Numbers are consecutive, so the offset is the index: with firstSeq() 5, event 7 is at 2.
    return &m_entries[std::size_t(seq - firstSeq())];
}

std::string EventLog::lostLine(std::uint64_t count)
{
    return JsonMembers()
        .text("type", "lost")
        .number("count", static_cast<long long>(count))
        .object();
}

} // namespace velkopad
