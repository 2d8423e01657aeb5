// While a device the library started comes up, the program does not wait for it: the calls it
// makes meanwhile are kept here, in order, until the device answers or visibly cannot (its
// process ended without answering). A loaded machine may take many seconds to bring it up, so
// the wait is long; what is kept is bounded, and whatever is dropped is said on stderr. Not
// locked: its owner keeps it under its own lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace velkowin {

class StartQueue
{
public:
    using Clock = std::chrono::steady_clock;
    // The longest a device started, still running, has to answer.
    static constexpr std::chrono::milliseconds StartPatience{30000};
    // Once the device started has ended, how long a device of another start (one that won the
    // socket from ours) has to answer before the calls kept are given up.
    static constexpr std::chrono::milliseconds EndedGrace{500};
    // How often to try it meanwhile.
    static constexpr std::chrono::milliseconds ConnectInterval{20};
    // How much of the calls made meanwhile to keep, in bytes of lines.
    static constexpr std::size_t MaxBytes = 256 * 1024;

    // A device was started now.
    void begin(Clock::time_point now);
    // The process of the device started has ended, without answering so far.
    void ended(Clock::time_point now);
    // The device started may still answer. When it cannot any more, the calls kept are
    // dropped, later ones fail, and the technician is told how many were lost.
    bool active();
    // Keeps one line; false when the queue is full (said once on stderr).
    bool keep(const std::string &line);
    // Every line kept, in order, in one text.
    std::string lines() const;
    // No device is starting any more: what was kept is wiped.
    void stop();

private:
    bool m_active = false;
    bool m_ended = false;
    bool m_fullSaid = false;
    Clock::time_point m_deadline;
    std::vector<std::string> m_lines;
    std::size_t m_bytes = 0;
    std::size_t m_refused = 0; // calls that found the queue full
};

} // namespace velkowin
