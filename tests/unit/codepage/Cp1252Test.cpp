// The Windows-1252 codec over all 256 bytes and every UTF-16 unit, and the Windows conversion
// calls the windows use, with their sizes, failures and default character.
#include "Cp1252.h"
#include "WinApi.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <string>

using namespace velko;

namespace {

constexpr unsigned char Unassigned[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

bool isUnassigned(int byte)
{
    for (const unsigned char u : Unassigned)
        if (u == byte)
            return true;
    return false;
}

std::string allBytes()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes.push_back(static_cast<char>(b));
    return bytes;
}

TEST(Cp1252, EveryByteDecodesAsTheCodePageSays)
{
    const struct
    {
        unsigned char byte;
        char16_t unicode;
    } known[] = {
        {0x00, 0x0000},
        {'A', u'A'},
        {0x7F, 0x007F},
        {0x80, 0x20AC},
        {0x82, 0x201A},
        {0x8A, 0x0160},
        {0x8E, 0x017D},
        {0x93, 0x201C},
        {0x94, 0x201D},
        {0x99, 0x2122},
        {0x9F, 0x0178},
        {0xA0, 0x00A0},
        {0xBF, 0x00BF},
        {0xE7, 0x00E7},
        {0xFF, 0x00FF},
        // Unassigned: the C1 control of the same value, as Windows' own conversion gives.
        {0x81, 0x0081},
        {0x8D, 0x008D},
        {0x8F, 0x008F},
        {0x90, 0x0090},
        {0x9D, 0x009D},
    };
    for (const auto &k : known)
        EXPECT_EQ(cp1252ToUnicode(k.byte), k.unicode) << int(k.byte);

    // Outside 0x80..0x9F the code page is Latin-1; inside it, every assigned byte is a
    // character Latin-1 puts elsewhere.
    for (int b = 0; b < 256; ++b) {
        const char16_t u = cp1252ToUnicode(static_cast<unsigned char>(b));
        if (b < 0x80 || b >= 0xA0 || isUnassigned(b))
            EXPECT_EQ(u, b) << b;
        else
            EXPECT_GT(u, 0xFF) << b;
    }

    // The system's converter (ICU, where Qt has it) agrees on all 256 bytes.
    QStringDecoder system("windows-1252");
    if (!system.isValid())
        GTEST_SKIP() << "no Windows-1252 converter in this Qt";
    const std::string bytes = allBytes();
    const QString expected = system.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    const std::u16string decoded = cp1252Decode(bytes);
    ASSERT_EQ(decoded.size(), 256u);
    ASSERT_EQ(expected.size(), 256);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(decoded[std::size_t(b)], expected[b].unicode()) << b;
}

TEST(Cp1252, EncodingIsTheExactInverseAndEverythingElseBecomesTheDefault)
{
    // All 256 bytes come back unchanged.
    const std::string bytes = allBytes();
    bool defaulted = true;
    EXPECT_EQ(cp1252Encode(cp1252Decode(bytes), '?', &defaulted), bytes);
    EXPECT_FALSE(defaulted);

    // Every UTF-16 unit is either the decoding of exactly one byte, which it encodes to, or
    // the default character.
    int held = 0;
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const int byte = unicodeToCp1252(u);
        const std::string encoded = cp1252Encode(std::u16string(1, char16_t(u)), '#', &defaulted);
        if (byte >= 0) {
            ++held;
            ASSERT_EQ(cp1252ToUnicode(static_cast<unsigned char>(byte)), u)
                << std::hex << uint32_t(u);
            ASSERT_EQ(encoded, std::string(1, static_cast<char>(byte))) << std::hex << uint32_t(u);
            ASSERT_FALSE(defaulted) << std::hex << uint32_t(u);
        } else {
            ASSERT_EQ(encoded, "#") << std::hex << uint32_t(u);
            ASSERT_TRUE(defaulted) << std::hex << uint32_t(u);
        }
    }
    EXPECT_EQ(held, 256);

    // A character outside the basic plane is one default character; so is a lone surrogate.
    EXPECT_EQ(cp1252Encode(u"a\U0001F600b"), "a?b");
    EXPECT_EQ(cp1252Encode(u"a\xD83D"
                           u"b"),
              "a?b");
    EXPECT_EQ(cp1252Encode(u"\xDE00"), "?");
    EXPECT_EQ(cp1252Encode(u"Ação €"), "A\xE7\xE3o \x80");
}

TEST(Cp1252, CapitalsOfSmallLettersThatHaveOne)
{
    // Unicode's capital, where the code page holds it (not for ß, µ or ƒ).
    int changed = 0;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const char16_t upper = QChar(cp1252ToUnicode(byte)).toUpper().unicode();
        const int expected = unicodeToCp1252(upper);
        EXPECT_EQ(cp1252Upper(byte), expected < 0 ? byte : expected) << b;
        changed += cp1252Upper(byte) != byte ? 1 : 0;
    }
    EXPECT_EQ(changed, 26 + 30 + 4); // a-z, à-þ but ÷, and š œ ž ÿ
}

TEST(Cp1252, WindowsConversionCallsMeasureFillAndRefuse)
{
    const char text[] = "Ca\xE7\x80";
    WCHAR wide[8] = {};
    // Size first, then the conversion; -1 takes the NUL too.
    EXPECT_EQ(MultiByteToWideChar(CP_WINDOWS_1252, 0, text, 4, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_WINDOWS_1252, 0, text, -1, nullptr, 0), 5);
    EXPECT_EQ(MultiByteToWideChar(CP_WINDOWS_1252, 0, text, -1, wide, 8), 5);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(wide), 5),
              std::u16string(u"Ca\u00E7\u20AC", 5));
    // Too small a destination, another code page, flags, a null source: nothing converted.
    EXPECT_EQ(MultiByteToWideChar(CP_WINDOWS_1252, 0, text, 4, wide, 3), 0);
    EXPECT_EQ(MultiByteToWideChar(65001, 0, text, 4, wide, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_WINDOWS_1252, 1, text, 4, wide, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(CP_WINDOWS_1252, 0, nullptr, 4, wide, 8), 0);

    const std::u16string source = u"\u00E7\u4E00?\U0001F600";
    const auto *units = reinterpret_cast<const WCHAR *>(source.data());
    const int length = static_cast<int>(source.size());
    char bytes[8] = {};
    BOOL usedDefault = 0;
    EXPECT_EQ(WideCharToMultiByte(CP_WINDOWS_1252, 0, units, length, nullptr, 0, nullptr, nullptr),
              4);
    EXPECT_EQ(
        WideCharToMultiByte(CP_WINDOWS_1252, 0, units, length, bytes, 8, nullptr, &usedDefault), 4);
    EXPECT_EQ(std::string(bytes, 4), "\xE7???");
    EXPECT_EQ(usedDefault, 1);
    // Another default character replaces only what the code page cannot hold.
    EXPECT_EQ(WideCharToMultiByte(CP_WINDOWS_1252, 0, units, length, bytes, 8, "_", &usedDefault),
              4);
    EXPECT_EQ(std::string(bytes, 4), "\xE7_?_");
    const WCHAR plain[] = {'o', 'k', 0};
    EXPECT_EQ(WideCharToMultiByte(CP_WINDOWS_1252, 0, plain, -1, bytes, 8, nullptr, &usedDefault),
              3);
    EXPECT_EQ(std::string(bytes, 3), std::string("ok", 3));
    EXPECT_EQ(usedDefault, 0);
    EXPECT_EQ(WideCharToMultiByte(CP_WINDOWS_1252, 0, units, length, bytes, 3, nullptr, nullptr),
              0);
    EXPECT_EQ(WideCharToMultiByte(1250, 0, units, length, bytes, 8, nullptr, nullptr), 0);
}

} // namespace
