#include "RetrySchedule.h"

#include <algorithm>

namespace velkowin {

void RetrySchedule::restart(Clock::time_point now)
{
    m_wait = FirstRetry;
    m_next = now + FirstRetry;
}

void RetrySchedule::failed(Clock::time_point now)
{
    m_next = now + m_wait;
    m_wait = std::min(m_wait * 2, LongestRetry);
}

void RetrySchedule::ended(bool accepted, Clock::time_point acceptedSince, Clock::time_point now)
{
    if (accepted && now - acceptedSince >= SettledConnection) {
        // A connection that served: try again at once, then from the first wait.
        m_wait = FirstRetry;
        m_next = now;
    } else {
        failed(now);
    }
}

} // namespace velkowin
