/*
 * Turns track data into numeric values framed by sentinels and an LRC, then renders them as stripe
 * bytes or as a reader's two texts. values is the shared step: the stripe functions pass its
 * result on to withParity, while readCard and badRead pass it to hex, so the texts carry no parity
 * bits. checkCard has to accept a card first, because values subtracts its base without checking
 * ranges.
 */
#include "CardEncoder.h"

#include "Ascii.h"

#include <bit>

namespace velkopad {

namespace {

// The 64 codes from 0x20 to 0x5f fill 6 bits once 0x20 is taken off, so lowercase is refused. %
// and ? are kept out because they mark the track's start and end.
bool track1Char(char c)
{
    return c >= 0x20 && c <= 0x5f && c != '%' && c != '?';
}
bool bcdChar(char c)
{
    return (c >= '0' && c <= '9') || c == '=';
}

// Data values of a track with its sentinels and LRC; bits is 6 or 4.
std::vector<std::uint8_t> values(const std::string &data, int bits)
{
    const std::uint8_t base = bits == 6 ? 0x20 : 0x30;
    const char start = bits == 6 ? '%' : ';';
    std::vector<std::uint8_t> out;
    out.reserve(data.size() + 3);
    out.push_back(static_cast<std::uint8_t>(start - base));
    for (const char c : data)
        out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) - base));
    out.push_back(static_cast<std::uint8_t>('?' - base));
    // The XOR covers both sentinels as well as the data: "12" on track 2 gives 0xb ^ 1 ^ 2 ^ 0xf =
    // 7.
    std::uint8_t lrc = 0;
    for (const auto v : out)
        lrc ^= v;
    out.push_back(lrc);
    return out;
}

std::vector<std::uint8_t> withParity(std::vector<std::uint8_t> v, int bits)
{
    for (auto &c : v) {
        // An even count of ones gets the bit just above the value: % is 5 on track 1, two ones,
        // and becomes 0x45. The LRC gets parity from its own bits.
        if (std::popcount(static_cast<unsigned>(c)) % 2 == 0)
            c = static_cast<std::uint8_t>(c | (1u << bits));
    }
    return v;
}

std::string hex(const std::vector<std::uint8_t> &v, int bits)
{
    std::string out;
    for (const auto c : v) {
        if (bits == 6)
            out.push_back(velko::hexDigit((c >> 4) & 0x3));
        out.push_back(velko::hexDigit(c));
    }
    return out;
}

void appendTrack(std::string &text, const std::string &track)
{
    if (!text.empty())
        text.push_back(' ');
    text += track;
}

std::optional<std::string> checkTrack(const std::string &data, int number, std::size_t capacity,
                                      bool (*valid)(char), const char *charset)
{
    const std::string name = "Trilha " + std::to_string(number);
    // The 3 stands for both sentinels and the LRC, so the message gives the length left for data.
    if (data.size() + 3 > capacity)
        return name + ": no máximo " + std::to_string(capacity - 3) + " caracteres";
    for (const char c : data) {
        if (!valid(c))
            return name + ": caractere inválido (aceita " + charset + ")";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> checkCard(const Card &card)
{
    if (card.track1.empty() && card.track2.empty() && card.track3.empty())
        return std::string("O cartão não tem nenhuma trilha");
    if (auto e = checkTrack(card.track1, 1, Track1Capacity, track1Char,
                            "maiúsculas, algarismos, espaço e sinais, sem % e ?"))
        return e;
    if (auto e = checkTrack(card.track2, 2, Track2Capacity, bcdChar, "algarismos e ="))
        return e;
    if (auto e = checkTrack(card.track3, 3, Track3Capacity, bcdChar, "algarismos e ="))
        return e;
    return std::nullopt;
}

std::vector<std::uint8_t> stripeTrack1(const std::string &data)
{
    return withParity(values(data, 6), 6);
}

std::vector<std::uint8_t> stripeBcdTrack(const std::string &data)
{
    return withParity(values(data, 4), 4);
}

CardRead readCard(const Card &card)
{
    CardRead read;
    if (!card.track1.empty()) {
        read.coded += '%' + card.track1 + '?';
        appendTrack(read.uncoded, hex(values(card.track1, 6), 6));
    }
    for (const auto *track : {&card.track2, &card.track3}) {
        if (track->empty())
            continue;
        read.coded += ';' + *track + '?';
        appendTrack(read.uncoded, hex(values(*track, 4), 4));
    }
    return read;
}

CardRead badRead()
{
    CardRead read;
    read.coded = "%E?;E?";
    // Track 2 of the sample card as the head picked it up: one digit came out wrong (its
    // parity fails), so the LRC no longer matches the data.
    auto raw = values("4111111111111111=29121010000000000", 4);
    // Index 0 is the sentinel, so this is the fifth digit, and 1 becomes 3. It must follow values,
    // which has already computed the LRC from the undamaged track.
    raw[5] ^= 0x2;
    read.uncoded = hex(raw, 4);
    return read;
}

const std::vector<CardPreset> &cardPresets()
{
    // Built once, on the first call, so the returned reference stays valid afterwards.
    static const std::vector<CardPreset> presets = {
        {"Trilhas 1, 2 e 3",
         {"B4111111111111111^TESTE/CARTAO^2912101000000000", "4111111111111111=29121010000000000",
          "011234567890123456789=000000000000000000000000000000000000000000000000000000000000"},
         false,
         "completo"},
        {"Só a trilha 2", {"", "5555555555554444=30121010000000000", ""}, false, "trilha2"},
        {"Leitura com erro", {"", "4111111111111111=29121010000000000", ""}, true, "erro"},
    };
    return presets;
}

} // namespace velkopad
