// The virtual VELKOPAD's panel: it never takes the focus from the tool, shows the model's
// state, and its keys, coverage, PIN pad, card reader and cable act on the model.
#include "Panel.h"
#include "DeviceServer.h"
#include "DisplayView.h"
#include "Keys.h"
#include "Placement.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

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
    QTest::mouseClick(button("Tecla_F1"), Qt::LeftButton);
    QTest::mouseClick(button("Tecla_ENT"), Qt::LeftButton);
    EXPECT_EQ(sent, "a\r");
    EXPECT_TRUE(tool.hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), &tool);
}

TEST_F(PanelTest, CoverageMarksKeysUntilCleared)
{
    EXPECT_EQ(text("Cobertura"), QStringLiteral("Cobertura: 0 de 44 teclas"));
    QTest::mouseClick(button("Tecla_F19"), Qt::LeftButton);
    QTest::mouseClick(button("Tecla_F19"), Qt::LeftButton);
    QTest::mouseClick(button("Tecla_F30"), Qt::LeftButton);
    EXPECT_EQ(text("Cobertura"), QStringLiteral("Cobertura: 2 de 44 teclas"));
    EXPECT_TRUE(button("Tecla_F19")->property("coberta").toBool());
    EXPECT_FALSE(button("Tecla_F26")->property("coberta").toBool());
    QTest::mouseClick(button("LimparCobertura"), Qt::LeftButton);
    EXPECT_EQ(text("Cobertura"), QStringLiteral("Cobertura: 0 de 44 teclas"));
    EXPECT_FALSE(button("Tecla_F19")->property("coberta").toBool());
}

TEST_F(PanelTest, DisabledKeyboardAndPinPadShow)
{
    EXPECT_FALSE(button("Tecla_PIN5")->isEnabled());
    model.setPinPad(true);
    EXPECT_TRUE(button("Tecla_PIN5")->isEnabled());
    QTest::mouseClick(button("Tecla_PIN5"), Qt::LeftButton);
    EXPECT_EQ(sent, "5");

    model.setKeyboardEnabled(false);
    EXPECT_FALSE(button("Tecla_F1")->isEnabled());
    EXPECT_FALSE(button("Tecla_PIN5")->isEnabled());
    EXPECT_EQ(text("AvisoTeclado"), QStringLiteral("Teclado desabilitado pelo PC"));
    EXPECT_FALSE(lit("LampTeclado"));
    model.setKeyboardEnabled(true);
    EXPECT_TRUE(button("Tecla_F1")->isEnabled());
    EXPECT_TRUE(text("AvisoTeclado").isEmpty());
}

TEST_F(PanelTest, LampsLegendsAndDisplayFollowTheDevice)
{
    // Each lamp, in the panel's reading order, lights for its own switch and no other's.
    struct Lamp
    {
        const char *object;
        QString caption;
        QString name;
        const char *colour; // lit
        std::function<void()> on;
    };
    const char *green = "#2ecc40";
    const Lamp lamps[] = {
        {"LampNumLock", "Num Lock", "Num Lock", green, [&] { model.toggleNumLock(); }},
        {"LampCapsLock", "Caps Lock", "Caps Lock", green, [&] { model.toggleCapsLock(); }},
        {"LampBuzzer", "Buzzer", "Buzzer", "#ff4136", [&] { model.setBuzzer(true); }},
        {"LampBipTecla", "Bip tecla", "Bip de tecla", green, [&] { model.setKeyBeep(true); }},
        {"LampEco", "Eco", "Eco", green, [&] { model.setEcho(0, true); }},
        {"LampEcoAst", "Eco *", "Eco com asteriscos", green, [&] { model.setEcho(1, true); }},
        {"LampEcoInterno", "Eco int.", "Eco interno", green, [&] { model.setInternalEcho(true); }},
        {"LampLeitor", "Leitor", "Leitor de cartão", green, [&] { model.setReader(true); }},
        {"LampPIN", "PIN", "PIN pad", green, [&] { model.setPinPad(true); }},
        {"LampTeclado", "Teclado", "Teclado habilitado", green,
         [&] { model.setKeyboardEnabled(true); }},
    };
    model.setKeyboardEnabled(false);
    QLabel *previous = nullptr;
    for (const Lamp &lamp : lamps) {
        auto *label = panel.findChild<QLabel *>(QLatin1String(lamp.object));
        ASSERT_TRUE(label) << lamp.object;
        EXPECT_EQ(label->text(), lamp.caption);
        EXPECT_FALSE(lit(lamp.object)) << lamp.object;
        EXPECT_EQ(label->accessibleName(), lamp.name + QStringLiteral(": apagado"));
        // Left to right, then the next row.
        if (previous) {
            const QPoint a = previous->pos(), b = label->pos();
            EXPECT_TRUE(b.y() > a.y() || (b.y() == a.y() && b.x() > a.x())) << lamp.object;
        }
        previous = label;
    }
    for (std::size_t i = 0; i < std::size(lamps); ++i) {
        lamps[i].on();
        for (std::size_t j = 0; j < std::size(lamps); ++j)
            EXPECT_EQ(lit(lamps[j].object), j <= i) << lamps[i].object << ": " << lamps[j].object;
        auto *label = panel.findChild<QLabel *>(QLatin1String(lamps[i].object));
        EXPECT_EQ(label->accessibleName(), lamps[i].name + QStringLiteral(": aceso"));
        EXPECT_TRUE(label->styleSheet().contains(QLatin1String(lamps[i].colour)))
            << lamps[i].object;
    }
    // The keys carry the product's legends whatever they send.
    EXPECT_EQ(button("Tecla_F19")->text(), QStringLiteral("F19"));
    EXPECT_EQ(button("Tecla_00")->text(), QStringLiteral("00"));

    model.displayCommand("str", {}, [](velkopad::Display &d) { d.write("Ol\xe1"); });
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
    EXPECT_FALSE(button("Tecla_F1")->isEnabled());
    QTest::mouseClick(button("Cabo"), Qt::LeftButton);
    EXPECT_TRUE(model.plugged());
    EXPECT_EQ(text("ConexoesPC"), QStringLiteral("Programas conectados: 0"));
}

TEST_F(PanelTest, MoreOpensTheFullerControlsAndClosingItTurnsMoreOff)
{
    QWidget *more = panel.moreWindow();
    ASSERT_TRUE(more);
    EXPECT_TRUE(more->isWindow());
    EXPECT_FALSE(more->isVisible());
    // The fuller controls live there, not on the compact panel.
    for (const char *name : {"Cobertura", "Trilhas", "ConexoesPC"})
        EXPECT_TRUE(more->findChild<QLabel *>(QLatin1String(name))) << name;
    for (const char *name : {"LimparCobertura", "EditarTrilhas", "Cabo", "Tecla_PIN5"})
        EXPECT_TRUE(more->findChild<QPushButton *>(QLatin1String(name))) << name;
    EXPECT_TRUE(more->windowFlags() & Qt::WindowDoesNotAcceptFocus);

    QTest::mouseClick(button("Mais"), Qt::LeftButton);
    EXPECT_TRUE(more->isVisible());
    EXPECT_TRUE(button("Mais")->isChecked());
    more->close();
    EXPECT_FALSE(button("Mais")->isChecked());
    QTest::mouseClick(button("Mais"), Qt::LeftButton);
    EXPECT_TRUE(more->isVisible());
    QTest::mouseClick(button("Mais"), Qt::LeftButton);
    EXPECT_FALSE(more->isVisible());
}

TEST_F(PanelTest, EscapeClosesTheSecondWindowOnly)
{
    QWidget *more = panel.moreWindow();
    QTest::mouseClick(button("Mais"), Qt::LeftButton);
    ASSERT_TRUE(more->isVisible());
    // Other keys, and Escape with a modifier, leave it open.
    QTest::keyClick(more, Qt::Key_A);
    QTest::keyClick(more, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(more->isVisible());
    QTest::keyClick(more, Qt::Key_Escape);
    EXPECT_FALSE(more->isVisible());
    EXPECT_FALSE(button("Mais")->isChecked());
    // Escape on the compact window does not touch it.
    QTest::mouseClick(button("Mais"), Qt::LeftButton);
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_TRUE(more->isVisible());
}

// The tool's windows on a screen, as it lays them out (frame included): its main window at
// 5 %, 90 %; the menu bar under its title; the board 10 pixels from the client's top right;
// the status line at the bottom; the centred windows, the About window the tallest.
struct ToolLayout
{
    QRect menuBar, board, statusLine;
    std::vector<QRect> centred;
};

ToolLayout toolLayout(QSize screen, QMargins frame)
{
    const int w = screen.width(), h = screen.height();
    const QRect main(int(w * 0.05), int(h * 0.05), int(w * 0.9), int(h * 0.9));
    const QRect client = main.marginsRemoved(frame);
    ToolLayout t;
    t.menuBar = QRect(client.left(), client.top(), client.width(), 22);
    t.board = QRect(client.right() - 10 - 177, t.menuBar.bottom() + 10, 177, 233);
    t.statusLine = QRect(client.left(), client.bottom() - 24, client.width(), 25);
    const auto centred = [&](QSize clientSize) {
        const QSize outer = clientSize.grownBy(frame);
        return QRect(QPoint((w - outer.width()) / 2, (h - outer.height()) / 2), outer);
    };
    t.centred = {centred({258, 200}), centred({283, 200}), centred({388, 226}), centred({420, 140}),
                 centred({430, 110})}; // message boxes
    return t;
}

TEST_F(PanelTest, CompactPanelFitsBetweenTheCentredWindowsAndTheStatusLine)
{
    const QSize panelSize = panel.sizeHint();
    // Window managers' frames: thin, and a thick one with a tall title bar.
    const QMargins frames[] = {{1, 20, 1, 1}, {4, 30, 4, 5}};
    const QSize screens[] = {{1024, 768}, {1280, 800}, {1366, 768}, {1280, 1024}, {1920, 1080}};
    for (const QSize screen : screens) {
        for (const QMargins frame : frames) {
            SCOPED_TRACE(testing::Message()
                         << screen.width() << "x" << screen.height() << " frame top " << frame.top()
                         << ", panel " << panelSize.height());
            const QSize outer = panelSize.grownBy(frame);
            const QRect device(deviceplace::framePosition(screen, outer), outer);
            EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(device));
            const ToolLayout tool = toolLayout(screen, frame);
            EXPECT_FALSE(device.intersects(tool.menuBar));
            EXPECT_FALSE(device.intersects(tool.board));
            EXPECT_FALSE(device.intersects(tool.statusLine));
            for (const QRect &window : tool.centred)
                EXPECT_FALSE(device.intersects(window)) << window.height();
        }
    }
}

TEST_F(PanelTest, SecondWindowFitsBesideTheCentredWindows)
{
    QTest::mouseClick(button("Mais"), Qt::LeftButton);
    const QSize moreSize = panel.moreWindow()->size();
    const QSize panelSize = panel.sizeHint();
    const QMargins frames[] = {{1, 20, 1, 1}, {4, 30, 4, 5}};
    const QSize screens[] = {{1024, 768}, {1280, 800}, {1366, 768}, {1280, 1024}, {1920, 1080}};
    for (const QSize screen : screens) {
        for (const QMargins frame : frames) {
            SCOPED_TRACE(testing::Message()
                         << screen.width() << "x" << screen.height() << " frame top " << frame.top()
                         << ", window " << moreSize.width() << "x" << moreSize.height());
            const QSize outer = moreSize.grownBy(frame);
            const QRect more(deviceplace::secondFramePosition(screen, outer), outer);
            EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(more));
            const QSize panelOuter = panelSize.grownBy(frame);
            EXPECT_FALSE(
                more.intersects(QRect(deviceplace::framePosition(screen, panelOuter), panelOuter)));
            const ToolLayout tool = toolLayout(screen, frame);
            EXPECT_FALSE(more.intersects(tool.menuBar));
            EXPECT_FALSE(more.intersects(tool.board));
            EXPECT_FALSE(more.intersects(tool.statusLine));
            for (const QRect &window : tool.centred)
                EXPECT_FALSE(more.intersects(window)) << window.width();
        }
    }
}

TEST_F(PanelTest, AccessibilityReadsTheDisplayLampsAndKeys)
{
    auto *view = panel.findChild<DisplayView *>(QStringLiteral("Display"));
    ASSERT_TRUE(view);
    model.displayCommand("str", {}, [](velkopad::Display &d) {
        d.write("Total: 12,50");
        d.goTo(2, 1);
        d.write("Obrigado \xe0 vista");
    });
    QAccessibleInterface *display = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(display);
    EXPECT_TRUE(display->state().readOnly);
    EXPECT_FALSE(display->state().editable);
    QAccessibleTextInterface *text = display->textInterface();
    ASSERT_TRUE(text);
    const QString shown = QStringLiteral("Total: 12,50\nObrigado à vista");
    EXPECT_EQ(text->text(0, text->characterCount()), shown);
    EXPECT_EQ(display->text(QAccessible::Value), shown);
    EXPECT_EQ(text->text(13, 21), QStringLiteral("Obrigado"));
    // Each character sits where the glass shows it, and is found there again.
    const QRect first = text->characterRect(0);
    const QRect second = text->characterRect(13);
    EXPECT_EQ(second.left(), first.left());
    EXPECT_GT(second.top(), first.top());
    EXPECT_EQ(text->offsetAtPoint(text->characterRect(16).center()), 16);
    model.displayCommand("ff", {}, [](velkopad::Display &d) { d.formFeed(); });
    EXPECT_EQ(text->text(0, -1), QStringLiteral("\n"));

    const auto lampName = [&](const char *name) {
        auto *l = panel.findChild<QLabel *>(QLatin1String(name));
        return l ? QAccessible::queryAccessibleInterface(l)->text(QAccessible::Name) : QString();
    };
    EXPECT_EQ(lampName("LampLeitor"), QStringLiteral("Leitor de cartão: apagado"));
    EXPECT_EQ(lampName("LampTeclado"), QStringLiteral("Teclado habilitado: aceso"));
    model.setReader(true);
    EXPECT_EQ(lampName("LampLeitor"), QStringLiteral("Leitor de cartão: aceso"));

    const auto &defs = velkopad::keyDefs();
    for (std::size_t i = 0; i < std::size_t(velkopad::KeyboardKeyCount); ++i) {
        auto *key =
            panel.findChild<QPushButton *>(QStringLiteral("Tecla_") + QLatin1String(defs[i].name));
        ASSERT_TRUE(key) << defs[i].name;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(key);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), key->text());
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
    }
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
