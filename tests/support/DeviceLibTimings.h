// The device library's limits that the timed checks are measured against, taken from the
// library's own headers (its folder is on the include path of the tests that use this).
#pragma once

#include "DeadlineWriter.h"
#include "Link.h"
#include "RetrySchedule.h"
#include "StartQueue.h"

#include <algorithm>
#include <chrono>

namespace DeviceLibTimings {

using std::chrono::milliseconds;

// Everything one call writes is handed over within this time.
inline constexpr milliseconds CallDeadline = velkowin::DeadlineWriter::CallDeadline;
// How long a device the library started, still running, has to answer; and once it has ended,
// how long the calls kept wait for a device of another start.
inline constexpr milliseconds StartPatience = velkowin::StartQueue::StartPatience;
inline constexpr milliseconds EndedGrace = velkowin::StartQueue::EndedGrace;
// How long OpenVelko waits for a device already listening to answer its hello.
inline constexpr milliseconds HelloTimeout = velkowin::Link::HelloTimeout;
// The wait between failed connection attempts doubles from the first to the longest.
inline constexpr milliseconds FirstRetry = velkowin::RetrySchedule::FirstRetry;
inline constexpr milliseconds LongestRetry = velkowin::RetrySchedule::LongestRetry;

// The attempts a library keeping that backoff makes within window after one that failed: the
// most it may make, each wait as short as the schedule allows.
inline int attemptsWithBackoff(milliseconds window)
{
    int attempts = 0;
    milliseconds wait = FirstRetry;
    for (milliseconds at = wait; at <= window; at += wait) {
        ++attempts;
        wait = std::min(wait * 2, LongestRetry);
    }
    return attempts;
}

} // namespace DeviceLibTimings
