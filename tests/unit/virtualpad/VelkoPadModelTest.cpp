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

TEST(Keys, TheProductsFortyFourKeysAndThePinPad)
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
            EXPECT_NE(key.column, 8) << key.name; // the gap between the blocks
            EXPECT_LT(key.column, KeyboardColumns) << key.name;
        }
    }
    EXPECT_EQ(keyboard, KeyboardKeyCount);
    EXPECT_EQ(keys.size() - std::size_t(keyboard), 12u);
    EXPECT_EQ(names.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(keyIndex(keys[i].name), int(i));
    EXPECT_EQ(keyIndex("ent"), keyIndex("ENT"));
    EXPECT_EQ(keyIndex("f13"), 12);
    EXPECT_EQ(keyIndex("F33"), -1);
    EXPECT_EQ(keyIndex("A"), -1);

    // As the product picture draws them: four rows of eight function keys, the last of each
    // row coloured, beside the number block 7 8 9 / 4 5 6 / 1 2 3 / 0 00 ENT.
    std::string rows[4];
    for (const auto &key : keys) {
        if (key.pinPad)
            continue;
        const char colour = "GRYWg"[int(key.colour)];
        rows[key.row] += std::string(key.legend) + ":" + colour + " ";
    }
    EXPECT_EQ(rows[0], "F1:G F2:G F3:G F4:G F5:G F6:G F7:G F8:R 7:W 8:W 9:W ");
    EXPECT_EQ(rows[1], "F9:G F10:G F11:G F12:G F13:G F14:G F15:G F16:Y 4:W 5:W 6:W ");
    EXPECT_EQ(rows[2], "F17:G F18:G F19:G F20:G F21:G F22:G F23:G F24:Y 1:W 2:W 3:W ");
    EXPECT_EQ(rows[3], "F25:G F26:G F27:G F28:G F29:G F30:G F31:G F32:Y 0:W 00:W ENT:g ");
    EXPECT_EQ(keyPaint(KeyColour::Red).top, "#d9453c");
    EXPECT_TRUE(keyNames().starts_with("F1 F2 "));
    EXPECT_TRUE(keyNames().ends_with(" 0 00 ENT"));
    EXPECT_TRUE(keyNames(true).ends_with(" PINCLEAR PIN0 PINENTER"));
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
        model.reset();
        model.setEcho(0, step.echo);
        model.setEcho(1, step.masked);
        model.setInternalEcho(step.internal);
        press("F1");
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
    press("F1");
    press("ENT");
    press("F2");
    EXPECT_EQ(line1(), "ab      ");
    model.setInternalEcho(true);
    press("ENT");
    press("F3");
    press("F16");
    press("F4");
    EXPECT_EQ(model.display().line(1).substr(0, 2), "d ");
    press("F8");
    EXPECT_EQ(model.display().line(1).substr(0, 2), "  ");
    EXPECT_EQ(model.display().row(), 0);
}

TEST_F(Model, CapsLockSwitchesLetterCase)
{
    press("F19");
    model.toggleCapsLock();
    press("F19");
    press("7");
    model.toggleCapsLock();
    press("F19");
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
    press("F1");
    EXPECT_TRUE(pressed);
    model.setKeyboardEnabled(true);
    model.setPlugged(false);
    press("F2");
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(line1(), "        ");
    EXPECT_EQ(model.coveredCount(), 2); // the keys themselves worked
    model.setPlugged(true);
    press("F3");
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(beeps, 0); // the key beep went with the power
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
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{'5', '5'}, {0x0d, 13}, {0x08, 8}}));
    EXPECT_EQ(line1(), "*       ");
    EXPECT_EQ(model.coveredCount(), 0); // the PIN pad is not one of the 44
}

TEST_F(Model, CoverageCountsEachKeyOnceUntilCleared)
{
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
    model.displayCommand("str", {}, [](Display &d) { d.write("abc"); });

    model.reset();
    EXPECT_FALSE(model.buzzer() || model.keyBeep() || model.reader() || model.pinPad() ||
                 model.echo() || model.maskedEcho());
    EXPECT_TRUE(model.internalEcho());
    EXPECT_FALSE(model.keyboardEnabled());
    EXPECT_TRUE(model.numLock() && model.capsLock());
    EXPECT_EQ(model.display().width(), 20);
    EXPECT_TRUE(model.display().scrolls());
    EXPECT_EQ(model.display().line(0), std::string(20, ' '));
    EXPECT_EQ(model.display().column(), 0);
}

// The cable carries the power: out, the display goes blank and every light off; back in, the
// keyboard is as at power-on. The device's settings and the test counters stay.
TEST_F(Model, PullingTheCableIsPowerLoss)
{
    KeyMap map;
    map.setOutput(keyIndex("F1"), "x");
    model.setKeyMap(map);
    model.setDisplayWidth(20);
    model.setDisplayScrolls(true);
    model.setReader(true);
    ASSERT_TRUE(model.swipe({"", "4111111111111111=29121010000000000", ""}));
    press("F2");
    model.setBuzzer(true);
    model.setKeyBeep(true);
    model.setPinPad(true);
    model.setEcho(0, true);
    model.setEcho(1, true);
    model.setInternalEcho(true);
    model.toggleNumLock();
    model.toggleCapsLock();
    model.displayCommand("str", {}, [](Display &d) {
        d.write("antes");
        d.lineFeed();
    });
    int changes = 0;
    model.onChanged = [&] { ++changes; };

    const auto lights = [this] {
        return std::vector<bool>{
            model.buzzer(),  model.keyBeep(),    model.reader(),       model.pinPad(),
            model.echo(),    model.maskedEcho(), model.internalEcho(), model.keyboardEnabled(),
            model.numLock(), model.capsLock()};
    };
    const std::vector<bool> allOff(10, false);
    std::vector<bool> powerOn = allOff;
    powerOn[7] = true; // the keyboard enable

    model.setPlugged(false);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(lights(), allOff);
    EXPECT_EQ(model.display().line(0), std::string(20, ' '));
    EXPECT_EQ(model.display().line(1), std::string(20, ' '));
    EXPECT_EQ(model.display().row(), 0);
    EXPECT_EQ(model.display().column(), 0);

    model.setPlugged(true);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(lights(), powerOn);
    EXPECT_EQ(model.display().line(0), std::string(20, ' '));
    // Settings and counters stay.
    EXPECT_EQ(model.display().width(), 20);
    EXPECT_TRUE(model.display().scrolls());
    EXPECT_EQ(model.keyMap().output(keyIndex("F1")), "x");
    EXPECT_EQ(model.swipeCount(), 1);
    EXPECT_TRUE(model.covered(keyIndex("F2")));
    // Plugging in again changes nothing.
    model.setPlugged(true);
    EXPECT_EQ(changes, 2);
}

} // namespace
