// Writing the program's calls to the device against their deadlines. A call never waits longer
// than its deadline, so a stuck or slow device cannot freeze the program; a line the deadline
// cuts is finished later, so the stream stays whole. Not locked: its owner keeps it under its
// own lock.
#pragma once

#include <chrono>
#include <string>

namespace velkowin {

class DeadlineWriter
{
public:
    using Clock = std::chrono::steady_clock;
    // Everything one call writes must be handed over within this time.
    static constexpr std::chrono::milliseconds CallDeadline{250};

    // What one call has written so far, against its deadline.
    struct Call
    {
        Clock::time_point deadline = Clock::now() + CallDeadline;
        bool wrote = false;
    };

    // Hands one line to the device on fd within the call's deadline; true when all of it went.
    // What the deadline cuts of the line is kept for flush; what is left of the call is dropped.
    // A call that could not write a byte in its whole time finds the device gone: fd is shut
    // down, so the reader sees it, closes it and connects again.
    bool put(int fd, Call &call, const std::string &line);
    // Writes what the device has room for of the line a deadline cut, without waiting.
    void flush(int fd);
    // Part of a line waits for flush.
    bool pending() const { return !m_unsent.empty(); }
    // The connection is gone: the rest of the line with it, wiped.
    void clear();

private:
    std::string m_unsent; // the rest of a line a call's deadline cut
};

} // namespace velkowin
