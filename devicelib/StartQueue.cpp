#include "StartQueue.h"

#include "DeviceLauncher.h"
#include "Report.h"
#include "VelkoSocket.h"
#include "Wipe.h"

namespace velkowin {

void StartQueue::begin(Clock::time_point now)
{
    m_active = true;
    m_deadline = now + StartTimeout;
}

bool StartQueue::active()
{
    if (m_active && Clock::now() >= m_deadline) {
        stop();
        reportFailure(velko::socketPath(), std::string(DeviceProgram) +
                                               " foi iniciado mas não respondeu em " +
                                               std::to_string(StartTimeout.count() / 1000) + " s");
    }
    return m_active;
}

bool StartQueue::keep(const std::string &line)
{
    if (m_bytes + line.size() > MaxBytes)
        return false;
    m_lines.push_back(line);
    m_bytes += line.size();
    return true;
}

std::string StartQueue::lines() const
{
    std::string text;
    for (const auto &line : m_lines)
        text += line;
    return text;
}

void StartQueue::stop()
{
    m_active = false;
    for (auto &line : m_lines)
        wipe(line);
    m_lines.clear();
    m_bytes = 0;
}

} // namespace velkowin
