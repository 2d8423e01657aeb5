// The device state against the recording device library and a board that remembers every
// property change.
#include "DeviceState.h"
#include "FakeBoard.h"
#include "RecordingVelko.h"

#include <gtest/gtest.h>

using velko::Command;
using velko::Indicator;
using Strings = std::vector<std::string>;

namespace {

constexpr uint32_t Green = 0x008000;
constexpr uint32_t Red = 0xFF0000;

class DeviceStateTest : public ::testing::Test
{
protected:
    void SetUp() override { recording::clear(); }
    void TearDown() override { recording::setFailing({}); }

    // Starts the device and forgets what the start did.
    void started()
    {
        state.Start();
        recording::clear();
        board.changes.clear();
    }

    FakeBoard board;
    velko::DeviceState state{board};
};

const Strings quietResetCalls = {"Reset()",   "SetCard(0)",   "SetPIN(0)",
                                 "BeepOn(0)", "BeepKeyOn(0)", "SetEcho(0, 0)"};

Strings concat(Strings a, const Strings &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(DeviceStateTest, StartOpensEnablesAndResetsQuietly)
{
    state.Start();
    EXPECT_EQ(recording::described(), concat({"OpenVelko()", "EnableKbd()"}, quietResetCalls));
    EXPECT_EQ(board.resetMessages, 0);
    EXPECT_EQ(state.Teclado, 1);
    EXPECT_EQ(state.MostraReset, 1);
    EXPECT_EQ(state.Saindo, 0);
    for (Indicator i : {Indicator::BeepCont, Indicator::BeepTecla, Indicator::MCR, Indicator::Eco,
                        Indicator::EcoAst, Indicator::PIN}) {
        EXPECT_EQ(board.indicators[i].caption, "OFF") << FakeBoard::name(i);
        EXPECT_EQ(board.indicators[i].color, Red) << FakeBoard::name(i);
    }
    EXPECT_EQ(board.indicators[Indicator::Tec].caption, "ON");
    EXPECT_EQ(board.indicators[Indicator::Tec].color, Green);
    EXPECT_EQ(board.commands[Command::HabilitarTeclado].caption, "Desabilitar Teclado");
    EXPECT_FALSE(board.commands[Command::LerCarto1].enabled);
    EXPECT_FALSE(board.commands[Command::LerCarto2].enabled);
}

// Each switch: its handler, the call it makes with the new flag, its indicator and command.
struct SwitchCase
{
    const char *name;
    void (velko::DeviceState::*click)();
    int32_t velko::DeviceState::*flag;
    std::string onCall, offCall;
    bool hasIndicator;
    Indicator indicator;
    Command command;
    bool checks; // shows the state as a check mark (otherwise by its caption)
    std::string onCaption, offCaption;
};

const SwitchCase switches[] = {
    {"BeepCont", &velko::DeviceState::BeepContnuo1Click, &velko::DeviceState::BeepCont,
     "BeepOn(-1)", "BeepOn(0)", true, Indicator::BeepCont, Command::BeepContnuo1, true, "", ""},
    {"BeepTecla", &velko::DeviceState::BeepdeTecla1Click, &velko::DeviceState::BeepTecla,
     "BeepKeyOn(-1)", "BeepKeyOn(0)", true, Indicator::BeepTecla, Command::BeepdeTecla1, true, "",
     ""},
    {"Eco", &velko::DeviceState::Eco1Click, &velko::DeviceState::Eco, "SetEcho(-1, 0)",
     "SetEcho(0, 0)", true, Indicator::Eco, Command::Eco1, true, "", ""},
    {"EcoAst", &velko::DeviceState::EcoSenhacom1Click, &velko::DeviceState::EcoAst,
     "SetEcho(-1, 1)", "SetEcho(0, 1)", true, Indicator::EcoAst, Command::EcoSenhacom1, true, "",
     ""},
    {"Cartao", &velko::DeviceState::AtivaCartoMCR1Click, &velko::DeviceState::Cartao, "SetCard(-1)",
     "SetCard(0)", true, Indicator::MCR, Command::AtivaCartoMCR1, false, "Desativar C&artão - MCR",
     "Ativar C&artão - MCR"},
    {"PIN", &velko::DeviceState::AtivarPIN1Click, &velko::DeviceState::PIN, "SetPIN(-1)",
     "SetPIN(0)", true, Indicator::PIN, Command::AtivarPIN1, false, "Desativar P&IN",
     "Ativar P&IN"},
    {"EcoInterno", &velko::DeviceState::EcoInterno1Click, &velko::DeviceState::EcoInterno,
     "SetEcho_INT(-1)", "SetEcho_INT(0)", false, Indicator::Tec, Command::EcoInterno1, true, "",
     ""},
};

TEST_F(DeviceStateTest, EachSwitchFlipsByComplementAndTwoClicksRestoreTheBoard)
{
    started();
    for (const SwitchCase &s : switches) {
        SCOPED_TRACE(s.name);
        recording::clear();
        board.commands[s.command]; // an untouched command: unchecked, enabled, no new caption
        const auto indicatorsBefore = board.indicators;
        const auto commandsBefore = board.commands;

        (state.*s.click)();
        EXPECT_EQ(state.*s.flag, -1);
        if (s.hasIndicator) {
            EXPECT_EQ(board.indicators[s.indicator].caption, "ON");
            EXPECT_EQ(board.indicators[s.indicator].color, Green);
        }
        if (s.checks)
            EXPECT_TRUE(board.commands[s.command].checked);
        else
            EXPECT_EQ(board.commands[s.command].caption, s.onCaption);

        (state.*s.click)();
        EXPECT_EQ(state.*s.flag, 0);
        EXPECT_EQ(recording::described(), (Strings{s.onCall, s.offCall}));
        if (s.hasIndicator) {
            EXPECT_EQ(board.indicators[s.indicator].caption, "OFF");
            EXPECT_EQ(board.indicators[s.indicator].color, Red);
        }
        if (s.checks)
            EXPECT_FALSE(board.commands[s.command].checked);
        else
            EXPECT_EQ(board.commands[s.command].caption, s.offCaption);
        // Two clicks leave the board and the menu exactly as they were.
        EXPECT_EQ(board.indicators, indicatorsBefore);
        EXPECT_EQ(board.commands, commandsBefore);
    }
}

TEST_F(DeviceStateTest, IndicatorTakesItsColourBeforeItsCaption)
{
    started();
    state.BeepContnuo1Click();
    EXPECT_EQ(board.changes,
              (Strings{"color BeepCont 008000", "caption BeepCont ON", "check BeepContnuo1"}));
}

TEST_F(DeviceStateTest, CardSwitchEnablesBothReadingCommandsInOrder)
{
    started();
    state.AtivaCartoMCR1Click();
    EXPECT_EQ(board.changes, (Strings{"color MCR 008000", "caption MCR ON",
                                      "caption AtivaCartoMCR1 Desativar C&artão - MCR",
                                      "enable LerCarto1", "enable LerCarto2"}));
}

TEST_F(DeviceStateTest, TheTwoEchoesAreIndependent)
{
    started();
    state.Eco1Click();
    state.EcoSenhacom1Click();
    state.Eco1Click();
    EXPECT_EQ(recording::described(),
              (Strings{"SetEcho(-1, 0)", "SetEcho(-1, 1)", "SetEcho(0, 0)"}));
    EXPECT_EQ(board.indicators[Indicator::EcoAst].caption, "ON");
    EXPECT_TRUE(board.commands[Command::EcoSenhacom1].checked);
    EXPECT_EQ(board.indicators[Indicator::Eco].caption, "OFF");
    EXPECT_FALSE(board.commands[Command::Eco1].checked);
}

TEST_F(DeviceStateTest, KeyboardSwitchNeverReachesTheLibraryAsAValue)
{
    started();
    state.HabilitarTecladoClick();
    EXPECT_EQ(state.Teclado, 0);
    EXPECT_EQ(board.commands[Command::HabilitarTeclado].caption, "Habilitar Teclado");
    EXPECT_EQ(board.indicators[Indicator::Tec].caption, "OFF");
    state.HabilitarTecladoClick();
    EXPECT_EQ(state.Teclado, 1);
    EXPECT_EQ(board.commands[Command::HabilitarTeclado].caption, "Desabilitar Teclado");
    EXPECT_EQ(board.indicators[Indicator::Tec].caption, "ON");
    EXPECT_EQ(recording::described(), (Strings{"DisableKbd()", "EnableKbd()"}));
}

TEST_F(DeviceStateTest, ResetSwitchesEverythingOffButInternalEchoAndKeyboard)
{
    started();
    state.AtivaCartoMCR1Click();
    state.AtivarPIN1Click();
    state.BeepContnuo1Click();
    state.BeepdeTecla1Click();
    state.EcoSenhacom1Click();
    state.EcoInterno1Click();
    state.HabilitarTecladoClick();
    recording::clear();

    state.ResetdoRULVAND1Click();

    EXPECT_EQ(recording::described(), quietResetCalls);
    EXPECT_EQ(board.resetMessages, 1);
    EXPECT_EQ(
        state.Cartao | state.PIN | state.BeepCont | state.BeepTecla | state.Eco | state.EcoAst, 0);
    EXPECT_FALSE(board.commands[Command::LerCarto1].enabled);
    EXPECT_FALSE(board.commands[Command::LerCarto2].enabled);
    EXPECT_EQ(board.commands[Command::AtivaCartoMCR1].caption, "Ativar C&artão - MCR");
    EXPECT_EQ(board.commands[Command::AtivarPIN1].caption, "Ativar P&IN");
    // Internal echo and the keyboard are the reset's to leave alone.
    EXPECT_EQ(state.EcoInterno, -1);
    EXPECT_TRUE(board.commands[Command::EcoInterno1].checked);
    EXPECT_EQ(state.Teclado, 0);
    EXPECT_EQ(board.indicators[Indicator::Tec].caption, "OFF");

    // The next clicks turn the reader and the masked echo on again.
    recording::clear();
    state.AtivaCartoMCR1Click();
    state.EcoSenhacom1Click();
    EXPECT_EQ(recording::described(), (Strings{"SetCard(-1)", "SetEcho(-1, 1)"}));
    EXPECT_TRUE(board.commands[Command::LerCarto1].enabled);
}

TEST_F(DeviceStateTest, ResetChangesTheBoardInItsOrderAndShowsItsMessageLast)
{
    started();
    state.ResetdoRULVAND1Click();
    EXPECT_EQ(board.changes, (Strings{"color MCR FF0000",
                                      "caption MCR OFF",
                                      "caption AtivaCartoMCR1 Ativar C&artão - MCR",
                                      "disable LerCarto1",
                                      "disable LerCarto2",
                                      "color PIN FF0000",
                                      "caption PIN OFF",
                                      "caption AtivarPIN1 Ativar P&IN",
                                      "color BeepCont FF0000",
                                      "caption BeepCont OFF",
                                      "uncheck BeepContnuo1",
                                      "color BeepTecla FF0000",
                                      "caption BeepTecla OFF",
                                      "uncheck BeepdeTecla1",
                                      "color Eco FF0000",
                                      "caption Eco OFF",
                                      "color EcoAst FF0000",
                                      "caption EcoAst OFF",
                                      "uncheck Eco1",
                                      "uncheck EcoSenhacom1",
                                      "reset message"}));
    EXPECT_EQ(state.MostraReset, 1);
}

TEST_F(DeviceStateTest, EchoOffTurnsBothEchoesOffOnTheDeviceAndTheBoard)
{
    started();
    state.Eco1Click();
    state.EcoSenhacom1Click();
    recording::clear();
    board.changes.clear();
    state.EchoOff();
    EXPECT_EQ(recording::described(), (Strings{"SetEcho(0, 0)", "SetEcho(0, 1)"}));
    EXPECT_EQ(board.changes,
              (Strings{"color Eco FF0000", "caption Eco OFF", "uncheck Eco1", "color EcoAst FF0000",
                       "caption EcoAst OFF", "uncheck EcoSenhacom1"}));
    EXPECT_EQ(state.Eco, 0);
    EXPECT_EQ(state.EcoAst, 0);
}

TEST_F(DeviceStateTest, CloseStepResetsAndClosesOnlyOnExit)
{
    started();
    EXPECT_FALSE(state.CloseStep());
    EXPECT_TRUE(recording::calls().empty());

    state.BeepContnuo1Click();
    recording::clear();
    state.Sair1Click();
    EXPECT_TRUE(state.CloseStep());
    EXPECT_EQ(recording::described(), concat(quietResetCalls, {"CloseVelko()"}));
    EXPECT_EQ(board.resetMessages, 0);
}

// A call the device did not take is named in the status line, the first of an operation, until
// a call succeeds again; flags, board and menu change exactly as when every call succeeds.
TEST_F(DeviceStateTest, FailedCallIsNamedUntilACallSucceedsAndNothingElseChanges)
{
    struct Case
    {
        const char *operation;
        void (velko::DeviceState::*run)();
        std::vector<std::string> failing;
        std::string named; // empty: no note
    };
    using S = velko::DeviceState;
    const Case cases[] = {
        {"beep", &S::BeepContnuo1Click, {"BeepOn"}, "BeepOn"},
        {"key beep", &S::BeepdeTecla1Click, {"BeepKeyOn"}, "BeepKeyOn"},
        {"echo", &S::Eco1Click, {"SetEcho"}, "SetEcho"},
        {"card", &S::AtivaCartoMCR1Click, {"SetCard"}, "SetCard"},
        {"PIN", &S::AtivarPIN1Click, {"SetPIN"}, "SetPIN"},
        {"internal echo", &S::EcoInterno1Click, {"SetEcho_INT"}, "SetEcho_INT"},
        {"keyboard", &S::HabilitarTecladoClick, {"DisableKbd"}, "DisableKbd"},
        // Every call of the reset fails: the first is the one named.
        {"reset, all failing", &S::ResetdoRULVAND1Click, {"*"}, "Reset"},
        // A later call of the reset fails alone.
        {"reset, the echo failing", &S::QuietReset, {"SetEcho"}, "SetEcho"},
        {"echo off", &S::EchoOff, {"*"}, "SetEcho"},
        {"start", &S::Start, {"*"}, "OpenVelko"},
        {"a call that does not fail", &S::BeepContnuo1Click, {"SetCard"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operation);
        // What the operation does with every call succeeding, and with its calls failing.
        FakeBoard goodBoard;
        velko::DeviceState good(goodBoard);
        good.Start();
        goodBoard.changes.clear();
        (good.*c.run)();

        FakeBoard badBoard;
        velko::DeviceState bad(badBoard);
        bad.Start();
        badBoard.changes.clear();
        recording::setFailing(c.failing);
        (bad.*c.run)();
        recording::setFailing({});

        EXPECT_EQ(badBoard.changes, goodBoard.changes);
        EXPECT_EQ(badBoard.indicators, goodBoard.indicators);
        EXPECT_EQ(badBoard.commands, goodBoard.commands);
        EXPECT_EQ(badBoard.resetMessages, goodBoard.resetMessages);
        EXPECT_EQ(std::vector<int>({bad.Cartao, bad.PIN, bad.BeepCont, bad.EcoInterno, bad.Eco,
                                    bad.EcoAst, bad.BeepTecla, bad.Teclado}),
                  std::vector<int>({good.Cartao, good.PIN, good.BeepCont, good.EcoInterno, good.Eco,
                                    good.EcoAst, good.BeepTecla, good.Teclado}));
        EXPECT_EQ(badBoard.deviceFault,
                  c.named.empty() ? "" : velko::DeviceState::faultNote(c.named, -1));
        EXPECT_EQ(goodBoard.deviceFault, "");
    }
}

TEST_F(DeviceStateTest, FaultNoteStaysThroughFailuresAndGoesAtTheNextSuccess)
{
    started();
    recording::setFailing({"*"});
    state.BeepContnuo1Click();
    EXPECT_EQ(board.deviceFault, "Falha em BeepOn: o teclado não respondeu (resultado -1)");
    // The next operation that fails names its own call.
    state.checked("FormFeed", -1);
    EXPECT_EQ(board.deviceFault, velko::DeviceState::faultNote("FormFeed", -1));
    // Inside one operation, the first failure stays named.
    {
        const velko::DeviceState::Operation operation(state);
        state.checked("DispStr", -1);
        state.checked("LineFeed", -1);
    }
    EXPECT_EQ(board.deviceFault, velko::DeviceState::faultNote("DispStr", -1));
    recording::setFailing({});
    state.BeepContnuo1Click();
    EXPECT_EQ(board.deviceFault, "");
    // Results that are not negative are successes, whatever their value.
    state.checked("DispCh", -2);
    EXPECT_EQ(state.checked("DispCh", 0), 0);
    EXPECT_EQ(board.deviceFault, "");
}

} // namespace
