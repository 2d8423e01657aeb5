// The virtual VELKOPAD's panel: it never takes the focus from the tool, shows the model's
// state, and its keys, coverage, PIN pad, card reader and cable act on the model.
#include "Panel.h"
#include "DeviceServer.h"
#include "DisplayView.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class PanelTest : public testing::Test
{
protected:
    PanelTest() : server(model), panel(model, server)
    {
        model.onKeySent = [this](std::uint8_t, std::uint8_t ch) { sent.push_back(char(ch)); };
        model.onCardRead = [this](const velkopad::CardRead &read) { cards.push_back(read); };
        panel.show();
    }

    QPushButton *button(const char *name)
    {
        auto *b = panel.findChild<QPushButton *>(QLatin1String(name));
        EXPECT_TRUE(b) << name;
        return b;
    }
    QString text(const char *label)
    {
        auto *l = panel.findChild<QLabel *>(QLatin1String(label));
        EXPECT_TRUE(l) << label;
        return l ? l->text() : QString();
    }
    bool lit(const char *lamp)
    {
        auto *l = panel.findChild<QLabel *>(QLatin1String(lamp));
        return l && l->property("aceso").toBool();
    }

    velkopad::VelkoPadModel model;
    DeviceServer server;
    Panel panel;
    std::string sent;
    std::vector<velkopad::CardRead> cards;
};

TEST_F(PanelTest, ClickingKeysLeavesTheFocusWithTheTool)
{
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    for (auto *w : panel.findChildren<QWidget *>()) {
        if (qobject_cast<QPushButton *>(w) || qobject_cast<QComboBox *>(w)) {
            EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
        }
    }
    QLineEdit tool;
    tool.show();
    tool.activateWindow();
    tool.setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(tool.hasFocus(), 5000);
    QTest::mouseClick(button("Tecla_A"), Qt::LeftButton);
    QTest::mouseClick(button("Tecla_ENTER"), Qt::LeftButton);
    EXPECT_EQ(sent, "a\r");
    EXPECT_TRUE(tool.hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), &tool);
}

TEST_F(PanelTest, CoverageMarksKeysUntilCleared)
{
    EXPECT_EQ(text("Cobertura"), QStringLiteral("Cobertura: 0 de 44 teclas"));
    QTest::mouseClick(button("Tecla_Q"), Qt::LeftButton);
    QTest::mouseClick(button("Tecla_Q"), Qt::LeftButton);
    QTest::mouseClick(button("Tecla_SPACE"), Qt::LeftButton);
    EXPECT_EQ(text("Cobertura"), QStringLiteral("Cobertura: 2 de 44 teclas"));
    EXPECT_TRUE(button("Tecla_Q")->property("coberta").toBool());
    EXPECT_FALSE(button("Tecla_W")->property("coberta").toBool());
    QTest::mouseClick(button("LimparCobertura"), Qt::LeftButton);
    EXPECT_EQ(text("Cobertura"), QStringLiteral("Cobertura: 0 de 44 teclas"));
    EXPECT_FALSE(button("Tecla_Q")->property("coberta").toBool());
}

TEST_F(PanelTest, DisabledKeyboardAndPinPadShow)
{
    EXPECT_FALSE(button("Tecla_PIN5")->isEnabled());
    model.setPinPad(true);
    EXPECT_TRUE(button("Tecla_PIN5")->isEnabled());
    QTest::mouseClick(button("Tecla_PIN5"), Qt::LeftButton);
    EXPECT_EQ(sent, "5");

    model.setKeyboardEnabled(false);
    EXPECT_FALSE(button("Tecla_A")->isEnabled());
    EXPECT_FALSE(button("Tecla_PIN5")->isEnabled());
    EXPECT_EQ(text("AvisoTeclado"), QStringLiteral("Teclado desabilitado pelo PC"));
    EXPECT_FALSE(lit("LampTeclado"));
    model.setKeyboardEnabled(true);
    EXPECT_TRUE(button("Tecla_A")->isEnabled());
    EXPECT_TRUE(text("AvisoTeclado").isEmpty());
}

TEST_F(PanelTest, LampsLegendsAndDisplayFollowTheDevice)
{
    const char *lamps[] = {"LampNumLock", "LampCapsLock",   "LampBuzzer", "LampBipTecla", "LampEco",
                           "LampEcoAst",  "LampEcoInterno", "LampLeitor", "LampPIN"};
    for (const char *lamp : lamps)
        EXPECT_FALSE(lit(lamp)) << lamp;
    model.toggleNumLock();
    model.toggleCapsLock();
    model.setBuzzer(true);
    model.setKeyBeep(true);
    model.setEcho(0, true);
    model.setEcho(1, true);
    model.setInternalEcho(true);
    model.setReader(true);
    model.setPinPad(true);
    for (const char *lamp : lamps)
        EXPECT_TRUE(lit(lamp)) << lamp;
    EXPECT_EQ(button("Tecla_Q")->text(), QStringLiteral("Q"));
    model.toggleCapsLock();
    EXPECT_EQ(button("Tecla_Q")->text(), QStringLiteral("q"));

    model.displayCommand([](velkopad::Display &d) { d.write("Ol\xe1"); });
    auto *view = panel.findChild<DisplayView *>(QStringLiteral("Display"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->lineText(0).trimmed(), QStringLiteral("Olá"));

    // Display settings made over the control connection show in the panel's choosers.
    model.setDisplayWidth(20);
    model.setDisplayScrolls(true);
    const auto combos = panel.findChildren<QComboBox *>();
    const auto shows = [&](const QString &text) {
        return std::any_of(combos.begin(), combos.end(),
                           [&](QComboBox *c) { return c->currentText() == text; });
    };
    EXPECT_TRUE(shows(QStringLiteral("2 × 20")));
    EXPECT_TRUE(shows(QStringLiteral("Rola as linhas")));
}

TEST_F(PanelTest, SwipeButtonReadsOnlyWithTheReaderOn)
{
    QTest::mouseClick(button("PassarCartao"), Qt::LeftButton);
    EXPECT_TRUE(cards.empty());
    EXPECT_EQ(text("AvisoLeitor"), QStringLiteral("Leitor desligado: o cartão não foi lido"));
    model.setReader(true);
    QTest::mouseClick(button("PassarCartao"), Qt::LeftButton);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_TRUE(cards[0].coded.starts_with("%B4111111111111111^"));
    EXPECT_EQ(text("AvisoLeitor"), QStringLiteral("Leitor ligado (leituras: 1)"));

    auto *presets = panel.findChild<QComboBox *>(QStringLiteral("Amostras"));
    ASSERT_TRUE(presets);
    presets->setCurrentIndex(2);
    emit presets->activated(2);
    QTest::mouseClick(button("PassarCartao"), Qt::LeftButton);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[1].coded, "%E?;E?");
}

TEST_F(PanelTest, CableButtonUnplugsAndPlugsBack)
{
    QTest::mouseClick(button("Cabo"), Qt::LeftButton);
    EXPECT_FALSE(model.plugged());
    EXPECT_EQ(button("Cabo")->text(), QStringLiteral("Conectar de volta"));
    EXPECT_EQ(text("ConexoesPC"), QStringLiteral("Desconectado"));
    EXPECT_FALSE(button("Tecla_A")->isEnabled());
    QTest::mouseClick(button("Cabo"), Qt::LeftButton);
    EXPECT_TRUE(model.plugged());
    EXPECT_EQ(text("ConexoesPC"), QStringLiteral("Programas conectados: 0"));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
