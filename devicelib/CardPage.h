// The last card read, coded and uncoded, on a memory page of its own left out of core dumps.
// Not locked: its owner keeps it under its own lock.
#pragma once

#include "VelkoProtocol.h"

#include <string>

namespace velkowin {

class CardPage
{
public:
    CardPage();
    ~CardPage();
    CardPage(const CardPage &) = delete;
    CardPage &operator=(const CardPage &) = delete;

    // Keeps a card's texts, each cut at its first NUL (as it would end in the caller's buffer)
    // and at MaxCardText. Without the page (it could not be mapped) nothing is kept.
    void keep(const std::string &coded, const std::string &uncoded);
    // The kept text as a C string into buffer (MaxCardText + 1 bytes); empty before any card.
    void copy(bool coded, char *buffer) const;
    // Nothing of the last card is left.
    void clear();

private:
    struct Texts
    {
        char coded[velko::MaxCardText + 1];
        char uncoded[velko::MaxCardText + 1];
    };
    Texts *m_page = nullptr;
};

} // namespace velkowin
