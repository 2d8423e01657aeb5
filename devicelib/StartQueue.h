// While a device the library started comes up, the program does not wait for it: the calls it
// makes meanwhile are kept here, in order, for the device's first moments. Not locked: its
// owner keeps it under its own lock.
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
    // How long a device started has to answer.
    static constexpr std::chrono::milliseconds StartTimeout{2000};
    // How often to try it meanwhile.
    static constexpr std::chrono::milliseconds ConnectInterval{20};
    // How much of the calls made meanwhile to keep, in bytes of lines.
    static constexpr std::size_t MaxBytes = 256 * 1024;

    // A device was started now.
    void begin(Clock::time_point now);
    // The device started is still within its start time. When that runs out with no answer,
    // the calls kept are dropped, later ones fail, and the technician is told.
    bool active();
    // Keeps one line; false when the queue is full.
    bool keep(const std::string &line);
    // Every line kept, in order, in one text.
    std::string lines() const;
    // No device is starting any more: what was kept is wiped.
    void stop();

private:
    bool m_active = false;
    Clock::time_point m_deadline;
    std::vector<std::string> m_lines;
    std::size_t m_bytes = 0;
};

} // namespace velkowin
