// The display's memory and cursor after sequences of the PC's display commands.
#include "Display.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using velkopad::Display;

namespace {

// Drops trailing blanks only, so "  c" keeps its leading ones. On an all-blank line
// find_last_not_of returns npos, npos + 1 wraps to 0 and the result is "", which is how a case
// states an empty line.
std::string trimmed(const std::string &s)
{
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

void displayString(Display &d)
{
    // What the tool's "Display String" command sends.
    d.write("Maria Tinha um carneirinho");
    d.lineFeed();
    d.carriageReturn();
    d.write("Seu pelo era branco como a neve.");
}

struct Case
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    int width;
    bool scroll;
    std::function<void(Display &)> ops;
    // Expected text without its trailing blanks.
    std::string line1;
    std::string line2;
    int row; // from 1
    int column;
};

// A case names itself in test names and messages, rather than as its raw bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class DisplayTable : public testing::TestWithParam<Case>
{
};

TEST_P(DisplayTable, LinesAndCursor)
{
    const Case &c = GetParam();
    Display d(c.width);
    d.setScrolls(c.scroll);
    c.ops(d);
    EXPECT_EQ(trimmed(d.line(0)), c.line1);
    EXPECT_EQ(trimmed(d.line(1)), c.line2);
    // Display counts rows and columns from 0, the table from 1.
    EXPECT_EQ(d.row() + 1, c.row);
    EXPECT_EQ(d.column() + 1, c.column);
    // Trimming hides a line of the wrong length, so the padding to full width is checked apart.
    EXPECT_EQ(d.line(0).size(), std::size_t(c.width));
    EXPECT_EQ(d.line(1).size(), std::size_t(c.width));
}

// Exactly fills a line at width 40. Being at namespace scope, it is usable in the table's lambdas
// without a capture.
const std::string forty(40, 'x');

INSTANTIATE_TEST_SUITE_P(
    Commands, DisplayTable,
    testing::Values(Case{"DisplayString40", 40, false, displayString, "Maria Tinha um carneirinho",
                         "Seu pelo era branco como a neve.", 2, 33},
                    // 20 columns: the first text runs into line 2, the feed wraps to the top.
                    Case{"DisplayString20Wrap", 20, false, displayString, "Seu pelo era branco",
                         "como a neve.", 2, 13},
                    Case{"DisplayString20Scroll", 20, true, displayString, "Seu pelo era branco",
                         "como a neve.", 2, 13},
                    Case{"EndOfLineGoesToNextLine", 40, false,
                         [](Display &d) { d.write(forty + "y"); }, forty, "y", 2, 2},
                    Case{"PastLastLineWrapsAndOverwrites", 40, false,
                         [](Display &d) { d.write(forty + forty + "AB"); }, "AB" + forty.substr(2),
                         forty, 1, 3},
                    Case{"PastLastLineScrolls", 40, true,
                         [](Display &d) { d.write(forty + forty + "AB"); }, forty, "AB", 2, 3},
                    Case{"GoToIsLineThenColumn", 40, false,
                         [](Display &d) {
                             // goTo counts from 1, unlike row() and column(): the A lands after
                             // nine blanks and the cursor moves on to column 11.
                             d.goTo(2, 10);
                             d.put('A');
                         },
                         "", "         A", 2, 11},
                    Case{"GoToOffDisplayIgnored", 20, false,
                         [](Display &d) {
                             // A valid move away from home first, so that an ignored goTo can be
                             // told from one that homes the cursor.
                             d.goTo(1, 5);
                             d.goTo(3, 1);
                             d.goTo(0, 1);
                             d.goTo(1, 0);
                             // One past the last column at this width.
                             d.goTo(1, 21);
                             d.goTo(-2147483648LL, 2147483647LL);
                         },
                         "", "", 1, 5},
                    Case{"BackSpaceErasesLeft", 40, false,
                         [](Display &d) {
                             d.write("abc");
                             d.backSpace();
                         },
                         "ab", "", 1, 3},
                    Case{"BackSpaceWrapsToLineAbove", 40, false,
                         [](Display &d) {
                             d.write(forty);
                             d.backSpace();
                         },
                         forty.substr(1), "", 1, 40},
                    Case{"BackSpaceAtHomeDoesNothing", 40, false,
                         [](Display &d) {
                             d.goTo(2, 1);
                             d.put('z');
                             d.goTo(1, 1);
                             d.backSpace();
                         },
                         "", "z", 1, 1},
                    Case{"LineFeedKeepsColumnAndWraps", 40, false,
                         [](Display &d) {
                             d.write("ab");
                             d.lineFeed();
                             d.lineFeed();
                             d.put('c');
                         },
                         "abc", "", 1, 4},
                    Case{"LineFeedScrollsAtBottom", 40, true,
                         [](Display &d) {
                             d.write("ab");
                             d.lineFeed();
                             d.put('c');
                             d.lineFeed();
                         },
                         "  c", "", 2, 4},
                    Case{"FormFeedClearsAndHomes", 20, false,
                         [](Display &d) {
                             d.write("hello");
                             d.goTo(2, 7);
                             d.formFeed();
                         },
                         "", "", 1, 1},
                    Case{"ControlBytesActAsCommands", 40, false,
                         [](Display &d) {
                             // The literal is split because \x08e would read as one longer hex
                             // escape. The back space erases d, e takes its place, and the last
                             // two bytes neither print nor move the cursor.
                             d.write("ab\r\ncd\x08"
                                     "e\x01\x7f");
                         },
                         "ab", "ce", 2, 3},
                    Case{"Windows1252BytesAreKept", 40, false,
                         [](Display &d) { d.write("\xe7\xe3o"); }, "\xe7\xe3o", "", 1, 4}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Display, ChangingWidthClears)
{
    Display d;
    // Moves the cursor off column 0, so the last check proves it was homed.
    d.write("abc");
    d.setWidth(20);
    EXPECT_EQ(d.width(), 20);
    EXPECT_EQ(d.line(0), std::string(20, ' '));
    EXPECT_EQ(d.column(), 0);
}

} // namespace
