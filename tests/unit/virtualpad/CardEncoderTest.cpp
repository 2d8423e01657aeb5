// The card reader's texts against vectors worked out by hand from the ISO/IEC 7811 tables,
// and the track rules.
#include "CardEncoder.h"

#include <gtest/gtest.h>

using namespace velkopad;

namespace {

TEST(CardEncoder, SmallCardByHand)
{
    // Track 1 "A1": % A 1 ? are 05 21 11 1F; LRC 05^21^11^1F = 2A.
    // Track 2 "1234=5": ; 1 2 3 4 = 5 ? are B 1 2 3 4 D 5 F; LRC = 8.
    const CardRead read = readCard({"A1", "1234=5", ""});
    EXPECT_EQ(read.coded, "%A1?;1234=5?");
    EXPECT_EQ(read.uncoded, "0521111F2A B1234D5F8");
}

TEST(CardEncoder, ParityBitsMakeEveryCharacterOdd)
{
    // The same characters with the parity bit on top: bit 6 on track 1, bit 4 on track 2.
    EXPECT_EQ(stripeTrack1("A1"), (std::vector<std::uint8_t>{0x45, 0x61, 0x51, 0x1F, 0x2A}));
    EXPECT_EQ(stripeBcdTrack("1234=5"),
              (std::vector<std::uint8_t>{0x0B, 0x01, 0x02, 0x13, 0x04, 0x0D, 0x15, 0x1F, 0x08}));
}

TEST(CardEncoder, LrcOfAllThreeTracks)
{
    const CardRead read = readCard({"B1", "9", "0"});
    // Track 3 uses the same sentinels and values as track 2.
    // %B1? = 05 22 11 1F, LRC 29; ;9? = B 9 F, LRC D; ;0? = B 0 F, LRC 4.
    EXPECT_EQ(read.coded, "%B1?;9?;0?");
    EXPECT_EQ(read.uncoded, "0522111F29 B9FD B0F4");
}

TEST(CardEncoder, SampleCardCodedText)
{
    const Card &full = cardPresets().front().card;
    const CardRead read = readCard({full.track1, full.track2, ""});
    EXPECT_EQ(read.coded, "%B4111111111111111^TESTE/CARTAO^2912101000000000?"
                          ";4111111111111111=29121010000000000?");
    EXPECT_FALSE(checkCard(full));
}

TEST(CardEncoder, TrackTwoAloneHasNoSpaces)
{
    const CardRead read = readCard({"", "5555555555554444=30121010000000000", ""});
    EXPECT_EQ(read.coded, ";5555555555554444=30121010000000000?");
    EXPECT_EQ(read.uncoded.find(' '), std::string::npos);
    EXPECT_EQ(read.uncoded.size(), 34u + 3u);
    EXPECT_EQ(read.uncoded.front(), 'B');
    EXPECT_EQ(read.uncoded.substr(read.uncoded.size() - 2, 1), "F");
}

TEST(CardEncoder, TrackLimitsAndCharacterSets)
{
    struct Limit
    {
        Card ok;
        Card tooLong;
    };
    const Limit limits[] = {
        {{std::string(76, 'A'), "", ""}, {std::string(77, 'A'), "", ""}},
        {{"", std::string(37, '1'), ""}, {"", std::string(38, '1'), ""}},
        {{"", "", std::string(104, '2')}, {"", "", std::string(105, '2')}},
    };
    for (const auto &limit : limits) {
        EXPECT_FALSE(checkCard(limit.ok));
        EXPECT_TRUE(checkCard(limit.tooLong));
    }
    const Card bad[] = {
        {"b", "", ""},   {"A%", "", ""}, {"A?", "", ""}, {"", "12A", ""},
        {"", "1;2", ""}, {"", "", "1?"}, {"", "", ""},
    };
    for (const auto &card : bad)
        EXPECT_TRUE(checkCard(card)) << card.track1 << "|" << card.track2 << "|" << card.track3;
}

TEST(CardEncoder, LongestCardFitsTheBuffers)
{
    const CardRead read =
        readCard({std::string(76, '^'), std::string(37, '='), std::string(104, '9')});
    EXPECT_EQ(read.coded.size(), 78u + 39u + 106u);
    EXPECT_EQ(read.uncoded.size(), 79u * 2 + 1 + 40u + 1 + 107u);
    EXPECT_LE(read.uncoded.size(), 399u);
}

TEST(CardEncoder, BadReadReportsErrorsAndBrokenLrc)
{
    const CardRead read = badRead();
    EXPECT_EQ(read.coded, "%E?;E?");
    const CardRead good = readCard({"", "4111111111111111=29121010000000000", ""});
    ASSERT_EQ(read.uncoded.size(), good.uncoded.size());
    EXPECT_NE(read.uncoded, good.uncoded);
    // The values as read do not agree with their own LRC.
    int lrc = 0;
    for (std::size_t i = 0; i + 1 < read.uncoded.size(); ++i)
        lrc ^= std::stoi(read.uncoded.substr(i, 1), nullptr, 16);
    EXPECT_NE(lrc, std::stoi(read.uncoded.substr(read.uncoded.size() - 1), nullptr, 16));
}

TEST(CardEncoder, PresetsUseTestNumbersOnly)
{
    for (const auto &preset : cardPresets()) {
        EXPECT_FALSE(checkCard(preset.card)) << preset.name;
        const std::string &pan = preset.card.track2.substr(0, preset.card.track2.find('='));
        EXPECT_TRUE(pan == "4111111111111111" || pan == "5555555555554444") << pan;
    }
}

} // namespace
