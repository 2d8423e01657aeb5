#include "KeyRelay.h"

#include <cstdio>

namespace velkowin {

KeyRelay::KeyRelay() : m_droppedSeen(WinApiDroppedKeys()) {}

void KeyRelay::send(WORD virtualKey, WORD character)
{
    const bool queued = WinApiSendKey(virtualKey, character) != 0;
    const unsigned long dropped = WinApiDroppedKeys();
    if (dropped != m_droppedSeen) {
        if (!m_droppingSince) {
            m_droppingSince = m_droppedSeen;
            std::fprintf(stderr,
                         "libVelkoWin: o programa não está recebendo teclas (%d esperam): as "
                         "teclas seguintes são descartadas\n",
                         WINAPI_MAX_PENDING_KEYS);
        }
        m_droppedSeen = dropped;
    } else if (queued && m_droppingSince) {
        std::fprintf(stderr,
                     "libVelkoWin: o programa recebe teclas de novo; %lu foram descartadas\n",
                     dropped - *m_droppingSince);
        m_droppingSince.reset();
    }
}

} // namespace velkowin
