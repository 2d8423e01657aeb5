// The device's events, numbered from 1 for the run and kept in a ring of the last Capacity (or
// as many as the device was told, from MinCapacity to MaxCapacity):
// each as the JSON line readers get (and, for a card, the line with its number whole, for a
// reader who asks), with the state it left, so a wait that starts late still sees a state
// that lasted a moment. Plain C++: a slow reader never holds an event here, it only falls
// behind the ring and is told how many it lost.
#pragma once

#include "DeviceEvent.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace velkopad {

class EventLog
{
public:
    static constexpr std::size_t Capacity = 4096;
    static constexpr std::size_t MinCapacity = 16;
    static constexpr std::size_t MaxCapacity = 65536;

    struct Entry
    {
        std::uint64_t seq = 0;
        std::string type;
        std::string json;      // {"seq":N,"t_ms":N,"type":"…",…}
        std::string shownJson; // the same with the card number whole; empty when no card
        std::string state;     // the STATE line the event left (protocol form)
    };

    explicit EventLog(std::size_t capacity = Capacity);

    // Keeps up to capacity events from now on (the oldest go when there are more).
    void setCapacity(std::size_t capacity);
    std::size_t capacity() const { return m_capacity; }

    // Numbers and keeps an event with the state it left (a STATE answer's fields).
    const Entry &append(const DeviceEvent &event, const std::vector<std::string> &state);

    // The number the next event will get.
    std::uint64_t nextSeq() const { return m_next; }
    // The oldest event still kept (nextSeq() when none is).
    std::uint64_t firstSeq() const { return m_next - m_entries.size(); }
    // The event numbered seq, or null when it is not kept (lost, or still to come).
    const Entry *find(std::uint64_t seq) const;

    // The line a reader gets for the events it missed.
    static std::string lostLine(std::uint64_t count);

private:
    std::size_t m_capacity;
    std::deque<Entry> m_entries;
    std::uint64_t m_next = 1;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

} // namespace velkopad
