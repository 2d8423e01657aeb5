// Keys pressed on the device, handed to the program as keyboard input. While the program's GUI
// thread does not take keys, those beyond the queue's bound are dropped (WinApiDroppedKeys
// counts them); the technician is told on stderr when that begins and how many went when it
// ends. Used by the library's thread alone.
#pragma once

#include "WinApi.h"

#include <optional>

namespace velkowin {

class KeyRelay
{
public:
    KeyRelay();
    void send(WORD virtualKey, WORD character);

private:
    unsigned long m_droppedSeen;
    std::optional<unsigned long> m_droppingSince;
};

} // namespace velkowin
