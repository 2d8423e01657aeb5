// UTF-8 beside the code page: the one decoder and encoder at every length's bounds and against
// every malformed form, the conversions to and from Windows-1252 over all 256 bytes, and the
// escaped and bounded forms in which outside bytes reach a message or a line of output.
#include "Utf8.h"
#include "Cp1252.h"

#include <QString>

#include <gtest/gtest.h>

#include <string>

using namespace velko;

namespace {

TEST(Utf8, EachLengthDecodesAndEncodesToItsBounds)
{
    const struct
    {
        char32_t cp;
        std::string bytes;
    } cases[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << std::uint32_t(c.cp));
        std::string encoded = "x";
        appendUtf8(encoded, c.cp);
        EXPECT_EQ(encoded, "x" + c.bytes);
        // Decoded from the middle of a text: the character alone, and no byte past it.
        std::size_t pos = 1;
        EXPECT_EQ(nextCodePoint(encoded + "y", pos), c.cp);
        EXPECT_EQ(pos, encoded.size());
    }
}

TEST(Utf8, MalformedSequencesAreRefusedWhereTheyStart)
{
    const std::string cases[] = {
        "\x80",             // a continuation byte with no start
        "\xBF",             //
        "\xC0\x80",         // overlong forms
        "\xC1\xBF",         //
        "\xE0\x9F\xBF",     //
        "\xF0\x8F\xBF\xBF", //
        "\xED\xA0\x80",     // surrogates
        "\xED\xBF\xBF",     //
        "\xF4\x90\x80\x80", // past U+10FFFF
        "\xF5\x80\x80\x80", //
        "\xFE",             //
        "\xFF",             //
        "\xC3",             // cut short by the end
        "\xE2\x82",         //
        "\xF0\x9F\x98",     //
        "\xC3(",            // a start without its continuation
        "\xE2\x82(",        //
        "\xF0\x9F\x98(",    //
    };
    for (const std::string &bytes : cases) {
        SCOPED_TRACE(printable(bytes));
        const std::string text = "a" + bytes;
        std::size_t pos = 1;
        EXPECT_FALSE(nextCodePoint(text, pos));
        EXPECT_EQ(pos, 1u);
        EXPECT_EQ(validUtf8(text).substr(0, 4), "a\xEF\xBF\xBD");
    }
}

TEST(Utf8, Cp1252BytesAndUtf8TextConvertBothWays)
{
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, static_cast<char>(b));
        const char16_t unicode = cp1252ToUnicode(static_cast<unsigned char>(b));
        const bool unassigned = unicode >= 0x80 && unicode < 0xA0;
        // Qt's own encoder is the reference for the UTF-8 form.
        const QByteArray expected =
            unassigned ? QByteArray("\xEF\xBF\xBD") : QString(QChar(unicode)).toUtf8();
        const std::string utf8 = cp1252ToUtf8(byte);
        EXPECT_EQ(utf8, expected.toStdString());
        if (!unassigned) {
            EXPECT_EQ(utf8ToCp1252(utf8), byte);
        }
    }
    EXPECT_EQ(cp1252ToUtf8("Ca\xE7\x80 \x81"), "Caç€ \uFFFD");
    EXPECT_EQ(utf8ToCp1252("Ação €"), "A\xE7\xE3o \x80");

    // The offset given is the first byte of the character that cannot be converted.
    const std::pair<std::string, std::size_t> refused[] = {
        {"ab\xFF", 2},            // not UTF-8
        {"ab€\xC3", 5},           // cut short
        {"ab€ł", 5},              // no Windows-1252 byte
        {"\xEF\xBF\xBD", 0},      // U+FFFD itself is not in the code page
        {"\xF0\x9F\x98\x80z", 0}, // outside the basic plane
    };
    for (const auto &[text, offset] : refused) {
        std::size_t bad = 99;
        EXPECT_FALSE(utf8ToCp1252(text, &bad)) << printable(text);
        EXPECT_EQ(bad, offset) << printable(text);
    }
}

TEST(Utf8, PrintableText)
{
    const std::pair<std::string, std::string> cases[] = {
        {"lab.json", "lab.json"},
        {"café ½", "café ½"},
        {"a\nhosts=7", "a\\nhosts=7"},
        {"\x1b[2J\r\t\x7f", "\\x1B[2J\\r\\t\\x7F"},
        {"C:\\mapa", "C:\\\\mapa"},
        {"mapa-\xff\xc3.json", "mapa-\\xFF\\xC3.json"}, // not UTF-8: the bytes, named
        {"\xc2\x9b", "\\xC2\\x9B"},                     // a C1 control in UTF-8
    };
    for (const auto &[bytes, shown] : cases)
        EXPECT_EQ(printable(bytes), shown) << bytes;
    EXPECT_EQ(printable("ééé", 2), "éé...");
    EXPECT_EQ(printable("ab", 2), "ab");
    EXPECT_EQ(validUtf8("a\xffé\xc3"), "a\uFFFDé\uFFFD");

    // A cut never falls inside a character.
    const std::string name = std::string(199, 'a') + "é.json";
    EXPECT_EQ(utf8Prefix(name, 200), std::string(199, 'a'));
    EXPECT_EQ(utf8Prefix(name, 201), std::string(199, 'a') + "é");
    EXPECT_EQ(utf8Prefix("a\xff\xfe", 2), "a\xff");
    EXPECT_EQ(utf8Prefix("€", 2), "");
}

} // namespace
