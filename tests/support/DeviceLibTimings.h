// The device library's limits that the timed checks are measured against. The library keeps
// them to itself; these are copies, each named as the library names it, to be taken from the
// library's own header once it has one.
#pragma once

#include <algorithm>
#include <chrono>

namespace DeviceLibTimings {

using std::chrono::milliseconds;

// Everything one call writes is handed over within this time.
inline constexpr milliseconds CallDeadline{250}; // devicelib: CallDeadline
// How long a device the library started has to answer.
inline constexpr milliseconds StartTimeout{2000}; // devicelib: StartTimeout
// How long OpenVelko waits for a device already listening to answer its hello.
inline constexpr milliseconds HelloTimeout{500}; // devicelib: HelloTimeout
// The wait between failed connection attempts doubles from the first to the longest.
inline constexpr milliseconds FirstRetry{100};    // devicelib: FirstRetry
inline constexpr milliseconds LongestRetry{1000}; // devicelib: LongestRetry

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
