// When the library's thread next tries to connect. Between attempts that fail, or whose
// connection ends before or soon after the device's hello (an unplugged device closes each
// one), the wait doubles up to the longest; a connection that served is tried again at once.
// Not locked: its owner keeps it under its own lock.
#pragma once

#include <chrono>

namespace velkowin {

class RetrySchedule
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds FirstRetry{100};
    static constexpr std::chrono::milliseconds LongestRetry{1000};
    // A connection that lasted this long after the device's hello was a real one.
    static constexpr std::chrono::milliseconds SettledConnection{2000};

    // A new session: the first attempt after the first wait.
    void restart(Clock::time_point now);
    // The next attempt at the given time, the waits unchanged.
    void at(Clock::time_point when) { m_next = when; }
    // An attempt failed now.
    void failed(Clock::time_point now);
    // A connection ended now; accepted says whether the device had answered it, and since when.
    void ended(bool accepted, Clock::time_point acceptedSince, Clock::time_point now);

    Clock::time_point next() const { return m_next; }

private:
    std::chrono::milliseconds m_wait = FirstRetry;
    Clock::time_point m_next;
};

} // namespace velkowin
