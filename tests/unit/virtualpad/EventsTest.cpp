// The device's events as the model tells them and the ring keeps them: what each action
// records (and what it does not), card numbers masked, the ring's bound and the count a late
// reader is told it lost; and the conditions a wait is made of.
#include "CardEncoder.h"
#include "Conditions.h"
#include "EventLog.h"
#include "Keys.h"
#include "StateFields.h"
#include "VelkoPadModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velkopad;

namespace {

struct Told
{
    std::string type;
    std::string fields;
};

class ModelEvents : public testing::Test
{
protected:
    ModelEvents()
    {
        model.onEvent = [this](const DeviceEvent &e) {
            told.push_back({std::string(e.type), e.fields.members()});
            if (!e.shownFields.empty())
                shown = e.shownFields.members();
        };
    }

    VelkoPadModel model;
    std::vector<Told> told;
    std::string shown;
};

TEST_F(ModelEvents, EachChangeIsToldOnceWithWhatItLeft)
{
    model.setReader(true);
    model.setReader(true); // no change: nothing told
    model.displayCommand("str", {}, [](Display &d) { d.write("APROVADO"); });
    model.toggleCapsLock();
    model.setKeyBeep(true);
    model.pressKey(keyIndex("F1"));
    model.setKeyboardEnabled(false);
    model.pressKey(keyIndex("F2"), KeySource::Control);
    ASSERT_EQ(told.size(), 8u);
    EXPECT_EQ(told[0].type, "switch");
    EXPECT_EQ(told[0].fields, R"("name":"reader","value":true)");
    EXPECT_EQ(told[1].type, "display");
    EXPECT_NE(told[1].fields.find(R"("op":"str","line1":"APROVADO )"), std::string::npos)
        << told[1].fields;
    EXPECT_NE(told[1].fields.find(R"("row":1,"column":9)"), std::string::npos) << told[1].fields;
    EXPECT_EQ(told[2].fields, R"("name":"capslock","value":true)");
    EXPECT_EQ(told[4].type, "beep"); // the key beep comes before the key it sounds for
    EXPECT_EQ(told[5].type, "key");
    EXPECT_EQ(told[5].fields,
              R"("name":"F1","source":"panel","text":"A","keys":[{"vk":65,"ch":65}])");
    // A press the disabled keyboard does not send is still a press, with nothing sent.
    EXPECT_EQ(told[7].fields, R"("name":"F2","source":"control","text":"","keys":[])");
}

TEST_F(ModelEvents, CardsAreToldMaskedAndShownOnlyApart)
{
    model.setReader(true);
    told.clear();
    ASSERT_TRUE(model.swipe({"B4111111111111111^TESTE/CARTAO^2912101000000000",
                             "4111111111111111=29121010000000000", ""}));
    // Only a reader who asks gets the number whole, and the tracks to swipe it again.
    EXPECT_EQ(told[0].fields, R"("number":"411111******1111","tracks":[1,2],"source":"panel")");
    EXPECT_EQ(shown, R"("number":"4111111111111111","tracks":[1,2],"source":"panel",)"
                     R"("track1":"B4111111111111111^TESTE/CARTAO^2912101000000000",)"
                     R"("track2":"4111111111111111=29121010000000000")");
    ASSERT_TRUE(model.swipe({}, true, KeySource::Control));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].type, "badread");
    EXPECT_EQ(told[1].fields, R"("source":"control")");
    // A sample card is named by its id, for everyone.
    const CardPreset &sample = cardPresets().front();
    ASSERT_TRUE(model.swipe(sample.card, false, KeySource::Control));
    EXPECT_EQ(told[2].fields, R"("number":"411111******1111","tracks":[1,2,3],"source":"control",)"
                              R"("sample":")" +
                                  std::string(sample.id) + "\"");
}

// What the masked echo hides from the display (a PIN) the key events hide too: the key's name
// and every character, whole only for a reader who asks; a key with no character (Enter) and
// the keys pressed once the masked echo is off are told as they are.
TEST_F(ModelEvents, KeysUnderTheMaskedEchoAreToldMaskedAndShownOnlyApart)
{
    model.setPinPad(true);
    model.setEcho(1, true);
    told.clear();
    model.pressKey(keyIndex("PIN5"));
    const std::string pinShown = std::exchange(shown, {});
    model.pressKey(keyIndex("PINENTER"));
    model.pressKey(keyIndex("00"), KeySource::Control);
    const std::string keyboardShown = std::exchange(shown, {});
    model.setEcho(1, false);
    model.pressKey(keyIndex("PIN7"));
    ASSERT_EQ(told.size(), 5u);
    EXPECT_EQ(told[0].fields,
              R"("name":"*","source":"pinpad","text":"*","keys":[{"vk":0,"ch":42}],"masked":true)");
    EXPECT_EQ(pinShown, R"("name":"PIN5","source":"pinpad","text":"5","keys":[{"vk":53,"ch":53}])");
    EXPECT_EQ(told[1].fields,
              R"("name":"PINENTER","source":"pinpad","text":"\u000d","keys":[{"vk":13,"ch":13}])");
    EXPECT_EQ(told[2].fields, R"("name":"*","source":"control","text":"**",)"
                              R"("keys":[{"vk":0,"ch":42},{"vk":0,"ch":42}],"masked":true)");
    EXPECT_EQ(keyboardShown, R"("name":"00","source":"control","text":"00",)"
                             R"("keys":[{"vk":48,"ch":48},{"vk":48,"ch":48}])");
    EXPECT_EQ(told[4].fields,
              R"("name":"PIN7","source":"pinpad","text":"7","keys":[{"vk":55,"ch":55}])");
    EXPECT_EQ(model.display().line(0).substr(0, 3), "***") << "the display shows the masked echo";
}

TEST(CardNumbers, MaskedAsReceiptsPrintThem)
{
    EXPECT_EQ(maskCardNumber("4111111111111111"), "411111******1111");
    EXPECT_EQ(maskCardNumber("5500000000000004"), "550000******0004");
    EXPECT_EQ(maskCardNumber("1234567890"), "******7890"); // too short to show its front
    EXPECT_EQ(maskCardNumber("123"), "123");
    EXPECT_EQ(cardNumber({"B5500000000000004^X/Y^25", "", ""}), "5500000000000004");
    EXPECT_EQ(cardNumber({"", "", "011234"}), "");
}

TEST_F(ModelEvents, ResetToPowerOnClearsWhatAProgramLeftButTheKeyMap)
{
    model.setReader(true);
    model.setPinPad(true);
    model.toggleNumLock();
    model.setKeyboardEnabled(false);
    model.setDisplayWidth(20);
    model.displayCommand("str", {}, [](Display &d) { d.write("x"); });
    model.pressKey(keyIndex("F3"));
    model.swipe({"", "4111111111111111=2912", ""});
    told.clear();
    model.resetToPowerOn();
    EXPECT_FALSE(model.reader() || model.pinPad() || model.numLock() || model.buzzer());
    EXPECT_TRUE(model.keyboardEnabled());
    EXPECT_EQ(model.display().width(), 40);
    EXPECT_EQ(model.display().line(0), std::string(40, ' '));
    EXPECT_EQ(model.coveredCount(), 0);
    EXPECT_EQ(model.swipeCount(), 0);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].type, "reset");
}

std::vector<std::string> stateOf(VelkoPadModel &model)
{
    return formatState({model, 1});
}

TEST(WaitConditions, HoldOnTheStateAsWritten)
{
    VelkoPadModel model;
    model.setReader(true);
    model.displayCommand("str", {}, [](Display &d) { d.write("APROVADO \xe0 vista"); });
    const auto state = stateOf(model);
    const std::pair<const char *, bool> cases[] = {
        {"reader=1", true},
        {"reader=true", true},
        {"reader=on", true},
        {"pin=0", true},
        {"pin=1", false},
        {"hosts=1", true},
        {"line1=APROVADO à vista", true}, // the line without its trailing blanks, as UTF-8
        {"line1=APROVADO", false},
        {"line1~^APROVADO", true},
        {"line1~vista$", true},
        {"line1~^RECUSADO", false},
        {"line2=", true},
        {"column=17", true},
        {"uncovered~F32", true},
    };
    for (const auto &[word, holds] : cases) {
        std::string why;
        const auto condition = parseCondition(word, &why);
        ASSERT_TRUE(condition) << word << ": " << why;
        EXPECT_EQ(stateHolds(*condition, state), holds) << word;
    }
}

// An expression that backtracks without end on a full line still answers (a hang here would
// hold the device up at each change).
TEST(WaitConditions, NoExpressionHoldsTheDeviceUp)
{
    VelkoPadModel model;
    model.displayCommand("str", {}, [](Display &d) { d.write(std::string(40, 'a')); });
    std::string why;
    const auto condition = parseCondition("line1~(a*)*(a*)*(a*)*b", &why);
    ASSERT_TRUE(condition) << why;
    EXPECT_FALSE(stateHolds(*condition, stateOf(model)));
}

// Expressions as users write them (ECMAScript) mean the same on the linear-time matcher: the
// escapes it spells otherwise are rewritten, character by character as UTF-8.
TEST(WaitConditions, ExpressionsKeepTheirEcmaScriptMeaning)
{
    VelkoPadModel model;
    model.displayCommand("str", {}, [](Display &d) { d.write("TOTAL 12,50 \xe0 vista"); });
    const auto state = stateOf(model);
    const std::pair<const char *, bool> cases[] = {
        {"line1~^TOTAL \\d+,\\d{2}", true},
        {"line1~\\bvista$", true},
        {"line1~\\u00e0 vista", true},   // \uHHHH
        {"line1~\\x54OTAL", true},       // \xHH
        {"line1~^.{6}\\d", true},        // one character, not one byte
        {"line1~^.{13}vista", false},    // à is one character of the line
        {"line1~[[:digit:]]{2},", true}, // a class of classes
        {"line1~(?:12|13),50", true},
        {"line1~[^]", true},    // any character
        {"line1~a[]", false},   // an empty class matches nothing
        {"line1~[\\b]", false}, // in a class, \b is the backspace
        {"line1~\\cJ", false},  // \cJ is the line feed
        {"line1~\\0", false},   // the NUL character
        {"line1~total", false}, // case counts
    };
    for (const auto &[word, holds] : cases) {
        std::string why;
        const auto condition = parseCondition(word, &why);
        ASSERT_TRUE(condition) << word << ": " << why;
        EXPECT_EQ(stateHolds(*condition, state), holds) << word;
    }
}

// What the matcher cannot run in linear time, or within an expression's memory, is refused
// when the condition is read, saying what.
TEST(WaitConditions, ExpressionsBeyondLinearTimeOrMemoryAreRefused)
{
    const std::pair<std::string, const char *> cases[] = {
        {"line1~(a)\\1", "referência a um grupo (\\1)"},
        {"line1~a(?=b)", "asserção de contexto ((?=…)"},
        {"line1~a(?!b)", "asserção de contexto ((?!…)"},
        {"line1~(?<=a)b", "asserção de contexto ((?<=…)"},
        {"uncovered~(?:.?){5000}Z", "repetição grande demais"},
        {"line1~a{1001}", "repetição grande demais"},
        {"line1~a{1234567890}", "repetição grande demais"},
        {"line1~(?:[\\s\\S]{1000}){1000}", "grande demais"},
        // Which budget a large expression passes first, and its size, are the matcher's to
        // count and differ between its releases: the refusal is what matters.
        {"line1~\\pL{1000}", "expressão regular grande demais ("},
        {"line1~(?:.?){1000}Z", "expressão regular grande demais ("},
        {"line1~\xff", "UTF-8 inválido"},
        {"line1~(", "expressão regular com parênteses"},
        {"line1~[a", "expressão regular com [ sem ]"},
    };
    for (const auto &[word, reason] : cases) {
        std::string why;
        EXPECT_FALSE(parseCondition(word, &why)) << word;
        EXPECT_NE(why.find(reason), std::string::npos) << word << ": " << why;
    }
    // A large expression within the budget is taken, and a wait counts it at its ceiling.
    std::string why;
    const auto large = parseCondition("line1~(?:.?){100}Z", &why);
    ASSERT_TRUE(large) << why;
    EXPECT_GE(large->memoryCeiling(), MaxExpressionMemory);
    const auto plain = parseCondition("reader=1", &why);
    ASSERT_TRUE(plain);
    EXPECT_LT(plain->memoryCeiling(), 1024u);
}

TEST(WaitConditions, WordsThatAreNoConditionSayWhy)
{
    const std::pair<const char *, const char *> cases[] = {
        {"reader", "condição sem"},
        {"colour=red", "campo desconhecido \"colour\""},
        {"reader=maybe", "reader é 1 ou 0"},
        {"line1~(", "expressão regular com parênteses que não fecham"},
        {"event=explosion", "tipo de evento desconhecido \"explosion\""},
        {"event~key", "event aceita só event=TIPO"},
    };
    for (const auto &[word, reason] : cases) {
        std::string why;
        EXPECT_FALSE(parseCondition(word, &why)) << word;
        EXPECT_NE(why.find(reason), std::string::npos) << word << ": " << why;
    }
    std::string why;
    const auto event = parseCondition("event=card", &why);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, Condition::Kind::Event);
    EXPECT_FALSE(stateHolds(*event, {}));
}

TEST(EventLogRing, KeepsTheLastEventsNumberedAndCountsWhatWasLost)
{
    EventLog log(3);
    EXPECT_EQ(log.firstSeq(), 1u);
    EXPECT_EQ(log.find(1), nullptr);
    VelkoPadModel model;
    for (int i = 0; i < 5; ++i) {
        DeviceEvent event{"beep", {}, {}};
        event.fields.number("n", i);
        log.append(event, stateOf(model));
    }
    EXPECT_EQ(log.nextSeq(), 6u);
    EXPECT_EQ(log.firstSeq(), 3u);
    EXPECT_EQ(log.find(2), nullptr);
    ASSERT_NE(log.find(5), nullptr);
    const std::string &json = log.find(5)->json;
    EXPECT_TRUE(json.starts_with(R"({"seq":5,"t_ms":)")) << json;
    EXPECT_TRUE(json.ends_with(R"(,"type":"beep","n":4})")) << json;
    EXPECT_TRUE(log.find(5)->state.starts_with("STATE line1=")) << log.find(5)->state;
    EXPECT_EQ(EventLog::lostLine(2), R"({"type":"lost","count":2})");
}

} // namespace
