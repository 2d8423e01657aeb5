// What the VELKOPAD's card reader makes of a magnetic stripe. A card is given as the data of
// its three tracks, without sentinels. The coded text is the tracks' characters with their
// sentinels; the uncoded text is the values on the stripe as ISO/IEC 7811 records them:
// track 1 in 6-bit values (two hex digits each), tracks 2 and 3 in 4-bit values (one hex digit
// each), start sentinel, end sentinel and LRC included, one space between tracks. Tracks
// left empty are not on the card and appear in neither text.
#pragma once

#include "VelkoProtocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkopad {

struct Card
{
    std::string track1; // e.g. "B4111111111111111^TESTE/CARTAO^2912101000000000"
    std::string track2; // e.g. "4111111111111111=29121010000000000"
    std::string track3;
};

struct CardRead
{
    std::string coded;
    std::string uncoded;
};

// The most characters a track holds on the stripe, sentinels and LRC included: the
// protocol's limits, which the SWIPE command and the card texts are held to.
using velko::Track1Capacity;
using velko::Track2Capacity;
using velko::Track3Capacity;

// A Portuguese message naming the first track that is too long or holds a character its
// character set lacks; nullopt for a good card.
std::optional<std::string> checkCard(const Card &card);

// The characters of one track as written on the stripe: start sentinel, data, end sentinel
// and LRC, each with its odd parity bit as the top bit (bit 6 on track 1, bit 4 on tracks 2
// and 3). Call only for a track checkCard accepts.
std::vector<std::uint8_t> stripeTrack1(const std::string &data);
std::vector<std::uint8_t> stripeBcdTrack(const std::string &data);

// The reader's texts for a good card (checkCard accepted it).
CardRead readCard(const Card &card);
// A swipe the reader could not read: tracks 1 and 2 reported as read errors ("%E?;E?") in
// the coded text; the uncoded text holds the values picked up, with a track 2 character
// whose parity is wrong and a bad LRC.
CardRead badRead();

struct CardPreset
{
    const char *name; // Portuguese, shown on the panel
    Card card;
    bool bad;
    const char *id; // for the command line: "completo", "trilha2", "erro"
};
// Sample cards with test card numbers only.
const std::vector<CardPreset> &cardPresets();

} // namespace velkopad
