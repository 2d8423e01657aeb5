// The device's behaviour around the display: echo, locks, keyboard enable, PIN pad, reader,
// reset and coverage, seen through what reaches the PC and what the display shows.
#include "VelkoPadModel.h"
#include "Keys.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

using namespace velkopad;

namespace {

// Drives a VelkoPadModel directly, with no socket, and judges it by its callbacks, its display and
// its state. The fixture's constructor hooks the callbacks before a test presses anything, so
// keys, card reads and beeps collect in sent, cards and beeps, while press looks a key up by name
// and keeps pressKey's result in pressed. GoogleTest builds a new fixture for each test, so
// switches and recordings start fresh; within one test model.reset() clears none of the
// recordings.
class Model : public testing::Test
{
protected:
    Model()
    {
        model.onKeySent = [this](std::uint8_t vk, std::uint8_t ch) { sent.emplace_back(vk, ch); };
        model.onCardRead = [this](const CardRead &read) { cards.push_back(read); };
        model.onKeyBeep = [this] { ++beeps; };
    }
    void press(const char *name) { pressed = model.pressKey(keyIndex(name)); }
    std::string line1() const { return model.display().line(0).substr(0, 8); }

    VelkoPadModel model;
    std::vector<std::pair<int, int>> sent;
    std::vector<CardRead> cards;
    int beeps = 0;
    bool pressed = false;
};

TEST(Keys, FortyFourKeyboardKeysWithDistinctNames)
{
    const auto &keys = keyDefs();
    int keyboard = 0;
    std::set<std::string_view> names;
    std::set<std::pair<int, int>> places;
    for (const auto &key : keys) {
        keyboard += key.pinPad ? 0 : 1;
        names.insert(key.name);
        if (!key.pinPad) {
            EXPECT_TRUE(places.emplace(key.row, key.column).second) << key.name;
        }
    }
    EXPECT_EQ(keyboard, KeyboardKeyCount);
    EXPECT_EQ(keys.size() - std::size_t(keyboard), 12u);
    EXPECT_EQ(names.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(keyIndex(keys[i].name), int(i));
    EXPECT_EQ(keyIndex("enter"), keyIndex("ENTER"));
    EXPECT_EQ(keyIndex("F13"), -1);
}

TEST_F(Model, EchoModes)
{
    struct Step
    {
        bool echo, masked, internal;
        const char *shown;
    };
    const Step steps[] = {
        {false, false, false, ""}, {true, false, false, "a"}, {false, true, false, "*"},
        {true, true, false, "*"},  {false, false, true, "a"}, {false, true, true, "*"},
    };
    for (const auto &step : steps) {
        // reset() turns plain and masked echo off and blanks the display but keeps internal echo,
        // so each step sets all three.
        model.reset();
        model.setEcho(0, step.echo);
        model.setEcho(1, step.masked);
        model.setInternalEcho(step.internal);
        press("A");
        // An empty shown means the cell stays blank, so it is compared as one space. Masking wins
        // wherever it is on: plain and masked together show *.
        EXPECT_EQ(model.display().line(0).substr(0, 1), std::string(*step.shown ? step.shown : " "))
            << step.echo << step.masked << step.internal;
    }
    EXPECT_EQ(sent.size(), std::size(steps)); // echo never stops the key reaching the PC
}

TEST_F(Model, EchoSwitchesAreIndependent)
{
    model.setEcho(0, true);
    model.setEcho(1, true);
    model.setEcho(0, false);
    EXPECT_TRUE(model.maskedEcho());
    EXPECT_FALSE(model.echo());
}

TEST_F(Model, ControlKeysAreNotEchoedButInternalEchoEdits)
{
    model.setEcho(0, true);
    press("A");
    press("ENTER");
    press("B");
    // ENTER left no mark and did not move the cursor, so a and b stand side by side.
    EXPECT_EQ(line1(), "ab      ");
    model.setInternalEcho(true);
    press("ENTER");
    press("C");
    press("BS");
    // Plain echo is still on too, yet C must land once: ENTER moved to the second line, BS took
    // the c away and d takes its cell.
    press("D");
    EXPECT_EQ(model.display().line(1).substr(0, 2), "d ");
    press("ESC");
    EXPECT_EQ(model.display().line(1).substr(0, 2), "  ");
    EXPECT_EQ(model.display().row(), 0);
}

TEST_F(Model, CapsLockSwitchesLetterCase)
{
    press("Q");
    model.toggleCapsLock();
    press("Q");
    press("7");
    model.toggleCapsLock();
    press("Q");
    // The first number, the key code, stays Q in either letter case; only the character changes,
    // and the digit is untouched.
    EXPECT_EQ(sent,
              (std::vector<std::pair<int, int>>{{'Q', 'q'}, {'Q', 'Q'}, {'7', '7'}, {'Q', 'q'}}));
    model.toggleNumLock();
    EXPECT_TRUE(model.numLock());
}

TEST_F(Model, DisabledKeyboardOrPulledCableSendsNothing)
{
    model.setKeyBeep(true);
    model.setEcho(0, true);
    model.setKeyboardEnabled(false);
    press("A");
    EXPECT_TRUE(pressed);
    // Enabled again before the cable is pulled, so that B is stopped by the cable alone.
    model.setKeyboardEnabled(true);
    model.setPlugged(false);
    press("B");
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(line1(), "        ");
    EXPECT_EQ(model.coveredCount(), 2); // the keys themselves worked
    model.setPlugged(true);
    press("C");
    EXPECT_EQ(sent.size(), 1u);
    // Key beep was not set again, so the switch outlasted setPlugged(false) and only C sounded.
    EXPECT_EQ(beeps, 1);
}

TEST_F(Model, PinPadWorksOnlyWhileOn)
{
    press("PIN5");
    EXPECT_FALSE(pressed);
    model.setPinPad(true);
    model.setEcho(1, true);
    press("PIN5");
    press("PINENTER");
    press("PINCLEAR");
    // Three entries, not four: the PIN5 pressed while the pad was off never reached sent.
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{'5', '5'}, {0x0d, 13}, {0x08, 8}}));
    EXPECT_EQ(line1(), "*       ");
    EXPECT_EQ(model.coveredCount(), 0); // the PIN pad is not one of the 44
}

TEST_F(Model, CoverageCountsEachKeyOnceUntilCleared)
{
    // Keyboard keys take the first indices of keyDefs(), ahead of the PIN pad, which coverage does
    // not count.
    for (int i = 0; i < KeyboardKeyCount; ++i) {
        model.pressKey(i);
        model.pressKey(i);
    }
    EXPECT_EQ(model.coveredCount(), KeyboardKeyCount);
    model.clearCoverage();
    EXPECT_EQ(model.coveredCount(), 0);
    EXPECT_FALSE(model.covered(0));
}

TEST_F(Model, SwipeCountsOnlyWhileReaderOn)
{
    const Card card{"", "4111111111111111=29121010000000000", ""};
    EXPECT_FALSE(model.swipe(card));
    model.setReader(true);
    EXPECT_TRUE(model.swipe(card));
    EXPECT_FALSE(model.swipe({"", "12A", ""})); // a card the reader cannot have read
    // The second argument asks for a bad read: even an empty card is then counted and delivered,
    // as the error text below.
    EXPECT_TRUE(model.swipe({}, true));
    EXPECT_EQ(model.swipeCount(), 2);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].coded, ";4111111111111111=29121010000000000?");
    EXPECT_EQ(cards[1].coded, "%E?;E?");
}

TEST_F(Model, ResetKeepsKeyboardInternalEchoLocksAndDisplaySettings)
{
    model.setBuzzer(true);
    model.setKeyBeep(true);
    model.setReader(true);
    model.setPinPad(true);
    model.setEcho(0, true);
    model.setEcho(1, true);
    model.setInternalEcho(true);
    model.setKeyboardEnabled(false);
    model.toggleNumLock();
    model.toggleCapsLock();
    model.setDisplayWidth(20);
    model.setDisplayScrolls(true);
    model.displayCommand([](Display &d) { d.write("abc"); });

    model.reset();
    EXPECT_FALSE(model.buzzer() || model.keyBeep() || model.reader() || model.pinPad() ||
                 model.echo() || model.maskedEcho());
    EXPECT_TRUE(model.internalEcho());
    EXPECT_FALSE(model.keyboardEnabled());
    EXPECT_TRUE(model.numLock() && model.capsLock());
    EXPECT_EQ(model.display().width(), 20);
    EXPECT_TRUE(model.display().scrolls());
    // The width of 20 survives the reset, so the blank line is 20 cells long, with abc gone.
    EXPECT_EQ(model.display().line(0), std::string(20, ' '));
    EXPECT_EQ(model.display().column(), 0);
}

} // namespace
