// The main window as a technician meets it: its frame on a given screen, the menu tree, the
// status line, the board, and every command through its menu action.
#include "MainWindowUnderTest.h"
#include "RecordingVelko.h"
#include "TApplication.h"
#include "TestMain.h"
#include "TstMain.h"
#include "Wait.h"
#include "WinApiHooks.h"

#include <QAbstractButton>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using Strings = std::vector<std::string>;

namespace {

// A main window made the way the program makes it, destroyed after each test.
class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        recording::clear();
        window.make();
    }
    void TearDown() override
    {
        recording::setFailing({});
        window.close();
        QApplication::processEvents();
    }

    void showActive() { ASSERT_TRUE(window.showActive()); }

    QAction *action(const char *name) { return window.action(name); }
    QLabel *label(const char *name)
    {
        return window->findChild<QLabel *>(QString::fromLatin1(name));
    }
    static QColor textColor(QLabel *l) { return l->palette().color(QPalette::WindowText); }

    MainWindowUnderTest window;
};

TEST_F(MainWindow, MenuTreeHasEveryCommandWithCaptionShortcutHintAndState)
{
    struct Row
    {
        const char *name, *caption, *shortcut, *hint;
        bool enabled, checked;
    };
    // The captions the start leaves: "Desabilitar Teclado" replaces the design caption.
    const Row rows[] = {
        {"Inicializa1", "Inicialização", "", "Incialização do RULVAND", true, false},
        {"ResetdoRULVAND1", "&Reset do VELKOPAD", "Ctrl+R",
         "Resetar o Teclado com todas as funções OFF", true, false},
        {"N1", "", "", "", true, false},
        {"Sair1", "&Sair", "", "Sair do Programa", true, false},
        {"Teclado1", "&Teclado", "", "Testa funções do teclado", true, false},
        {"HabilitarTeclado", "Desabilitar Teclado", "", "", true, false},
        {"N6", "", "", "", true, false},
        {"AtivaNumLock1", "Alterar Estado do &NumLock", "",
         "Altera o estado atual do NUMLOCK do Teclado/PIN (Se estiver ligado, este será desligado, "
         "e vice-versa)",
         true, false},
        {"AtivaCapsLock1", "Alterar Estado do &CapsLock", "",
         "Altera o estado atual do CAPSLOCK do Teclado/PIN (Se estiver ligado, este será "
         "desligado, e vice-versa)",
         true, false},
        {"N2", "", "", "", true, false},
        {"LerTeclado1", "&Ler Teclado...", "", "Lê caracteres do Teclado/PIN", true, false},
        {"N3", "", "", "", true, false},
        {"BeepContnuo1", "&Beep Contínuo", "", "Ativa Beep Contínuo - Buzzer", true, false},
        {"BeepdeTecla1", "B&eep de Tecla", "",
         "Ativa um Beep que será gerado quando cada tecla for pressionada", true, false},
        {"Display1", "&Display", "", "Testa funções do display", true, false},
        {"Eco1", "&Eco", "", "Qualquer Tecla imprimível pressionada será mostrada no display", true,
         false},
        {"EcoSenhacom1", "E&co - Senha (com *)", "",
         "Qualquer Tecla imprimível pressionada será mostrada no display como *", true, false},
        {"N4", "", "", "", true, false},
        {"DisplayCaracterA1", "D&isplay Caracter 'A'", "", "Mostra o Caracter 'A' no display", true,
         false},
        {"DisplayStringTeste1231", "Di&splay String 'Teste 123'", "",
         "Mostra o conjunto de caracteres 'Teste 123' no display", true, false},
        {"N5", "", "", "", true, false},
        {"VaiparaPosioX10Y21", "&Vai para Posição (X=10, Y=2)", "",
         "Posiciona o cursor do display nas coordenadas (X,Y)", true, false},
        {"LimpaDisplay1", "&Limpa Display", "", "Limpa quaisquer informações do display", true,
         false},
        {"BackSpace1", "&BackSpace", "", "Apaga o caracter imediatamente à esquerda do cursor",
         true, false},
        {"LineFeed1", "Line&Feed", "", "Alimentação de Linha", true, false},
        {"CarriageReturn1", "Carriage &Return", "", "Alimentação de Carro", true, false},
        {"N7", "", "", "", true, false},
        {"EcoInterno1", "Eco Interno", "", "", true, false},
        {"Carto1", "&Cartão", "", "Testa funções do cartão", true, false},
        {"AtivaCartoMCR1", "Ativar C&artão - MCR", "", "Ativa o Cartão para Leitura", true, false},
        {"LerCarto1", "&Ler Cartão Codificado", "",
         "Lê o Cartão, no modelo codificado, após este estar habilitado", false, false},
        {"LerCarto2", "&Ler Cartão Não Codificado", "",
         "Lê o Cartão, no modelo não codificado, após este estar habilitado", false, false},
        {"PIN1", "&PIN", "", "Ativa o PIN para uso (caso você o tenha)", true, false},
        {"AtivarPIN1", "Ativar P&IN", "", "Ativa o PIN (mesmo que Ativar o Scroll Lock)", true,
         false},
        {"Ajuda1", "A&juda", "", "Ajuda sobre os módulos WIN32 que vêm com o RULVAND", true, false},
        {"TstRulvan321", "&TstVelkoWin (Este programa)", "F1", "Ajuda sobre este programa", true,
         false},
        {"DLL1", "&DLL", "Ctrl+F1", "Ajuda sobre a DLL RULVAN_32 que acompanha o pacote", true,
         false},
        {"Sobre1", "&Sobre...", "", "Informações sobre este programa e site da Varnel para contato",
         true, false},
    };

    // The menu as shown: top-level menus in order, each followed by its commands.
    QStringList shown;
    for (QAction *top : window->MainMenu1->actions()) {
        shown << top->objectName();
        for (QAction *item : top->menu()->actions())
            shown << item->objectName();
    }
    QStringList expected;
    for (const Row &r : rows)
        expected << QString::fromLatin1(r.name);
    EXPECT_EQ(shown, expected);

    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        QAction *a = action(r.name);
        ASSERT_NE(a, nullptr);
        const QString hint = QString::fromUtf8(r.hint);
        if (QString::fromLatin1(r.name).startsWith(QLatin1Char('N')) &&
            QString::fromLatin1(r.name).size() == 2) {
            EXPECT_TRUE(a->isSeparator());
            continue;
        }
        EXPECT_EQ(a->text(), QString::fromUtf8(r.caption));
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(r.shortcut)));
        EXPECT_EQ(a->property("Hint").toString(), hint.isEmpty() ? QString() : hint + "|" + hint);
        EXPECT_EQ(a->statusTip(), hint);
        EXPECT_EQ(a->isEnabled(), r.enabled);
        EXPECT_EQ(a->isChecked(), r.checked);
    }
}

TEST_F(MainWindow, BoardShowsTheStartedDeviceInItsColours)
{
    const QColor green(0, 128, 0), red(255, 0, 0);
    const std::pair<const char *, bool> indicators[] = {
        {"LbBeepCont", false}, {"LbBeepTecla", false}, {"LbMCR", false}, {"LbChave", true},
        {"LbEco", false},      {"LbEcoAst", false},    {"LbPIN", false}, {"LbTec", true}};
    for (const auto &[name, on] : indicators) {
        SCOPED_TRACE(name);
        EXPECT_EQ(label(name)->text(), on ? "ON" : "OFF");
        EXPECT_EQ(textColor(label(name)), on ? green : red);
        EXPECT_TRUE(label(name)->font().bold());
        EXPECT_EQ(label(name)->font().pixelSize(), 13);
    }
    QWidget *panel = window->findChild<QWidget *>("Panel1");
    EXPECT_EQ(panel->size(), QSize(177, 233));
    EXPECT_EQ(label("Label10")->pos(), QPoint(25, 8));
    EXPECT_EQ(label("Label3")->pos(), QPoint(8, 204));
    EXPECT_EQ(label("LbTec")->pos(), QPoint(136, 204));
    EXPECT_EQ(textColor(label("Label10")), QColor(0, 0, 128));
    EXPECT_TRUE(label("Label10")->font().underline());
    EXPECT_EQ(textColor(label("Label1")), QApplication::palette().color(QPalette::WindowText));
    EXPECT_EQ(window->windowTitle(), "Teste do VELKOPAD Windows [Varnel]");
}

TEST_F(MainWindow, SwitchCommandsDriveLibraryBoardAndMenu)
{
    recording::clear();
    EXPECT_FALSE(action("LerCarto1")->isEnabled());
    action("AtivaCartoMCR1")->trigger();
    EXPECT_TRUE(action("LerCarto1")->isEnabled());
    EXPECT_TRUE(action("LerCarto2")->isEnabled());
    EXPECT_EQ(action("AtivaCartoMCR1")->text(), "Desativar C&artão - MCR");
    EXPECT_EQ(label("LbMCR")->text(), "ON");
    EXPECT_EQ(textColor(label("LbMCR")), QColor(0, 128, 0));

    action("BeepContnuo1")->trigger();
    EXPECT_TRUE(action("BeepContnuo1")->isChecked());
    action("BeepContnuo1")->trigger();
    EXPECT_FALSE(action("BeepContnuo1")->isChecked());
    EXPECT_EQ(label("LbBeepCont")->text(), "OFF");

    action("HabilitarTeclado")->trigger();
    EXPECT_EQ(action("HabilitarTeclado")->text(), "Habilitar Teclado");
    EXPECT_EQ(label("LbTec")->text(), "OFF");

    EXPECT_EQ(recording::described(),
              (Strings{"SetCard(-1)", "BeepOn(-1)", "BeepOn(0)", "DisableKbd()"}));
}

TEST_F(MainWindow, StatelessCommandsMakeExactlyTheirCalls)
{
    const std::pair<const char *, Strings> cases[] = {
        {"DisplayCaracterA1", {"DispCh(65)"}},
        {"DisplayStringTeste1231",
         {"DispStr(\"Maria Tinha um carneirinho\")", "LineFeed()", "CarRet()",
          "DispStr(\"Seu pelo era branco como a neve.\")"}},
        {"VaiparaPosioX10Y21", {"GoToXY(2, 10)"}},
        {"LimpaDisplay1", {"FormFeed()"}},
        {"BackSpace1", {"BackSpace()"}},
        {"LineFeed1", {"LineFeed()"}},
        {"CarriageReturn1", {"CarRet()"}},
        {"AtivaNumLock1", {"NumLock()"}},
        {"AtivaCapsLock1", {"CapsLock()"}},
    };
    const auto flags = [this] {
        const velko::DeviceState &s = window->State();
        return std::vector<int>{s.Cartao, s.PIN,    s.BeepCont,  s.EcoInterno,
                                s.Eco,    s.EcoAst, s.BeepTecla, s.Teclado};
    };
    action("Eco1")->trigger();
    action("AtivaCartoMCR1")->trigger();
    const std::vector<int> before = flags();
    for (const auto &[name, calls] : cases) {
        SCOPED_TRACE(name);
        recording::clear();
        action(name)->trigger();
        EXPECT_EQ(recording::described(), calls);
        EXPECT_EQ(flags(), before); // no state is touched
    }
}

TEST_F(MainWindow, CtrlRResetsAndShowsTheResetMessage)
{
    showActive();
    action("AtivaCartoMCR1")->trigger();
    recording::clear();

    QString text, title;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    bool mainBlocked = false;
    int width = 0;
    answerNextMessageBox([&](QMessageBox *box) {
        text = box->text();
        title = box->windowTitle();
        width = box->width();
        icon = box->icon();
        buttons = box->standardButtons();
        // The main window takes no command while the box shows.
        const size_t calls = recording::calls().size();
        QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(window.get(), Qt::Key_F1);
        mainBlocked =
            QApplication::activeModalWidget() == box && recording::calls().size() == calls;
    });
    QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);

    EXPECT_EQ(text, "RULVAND Resetado");
    EXPECT_EQ(title, "Estado de Reset");
    // Wide enough for its caption in the title bar, not only for its short text.
    EXPECT_GE(width, TApplication::captionWidth(title));
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, QMessageBox::Ok);
    EXPECT_TRUE(mainBlocked);
    EXPECT_EQ(recording::described(), (Strings{"Reset()", "SetCard(0)", "SetPIN(0)", "BeepOn(0)",
                                               "BeepKeyOn(0)", "SetEcho(0, 0)"}));
    EXPECT_FALSE(action("LerCarto1")->isEnabled());
}

TEST_F(MainWindow, HelpKeysAskForContentsOfTheirFiles)
{
    showActive();
    std::vector<std::tuple<HWND, std::string, UINT, ULONG_PTR>> asked;
    winapi::setWinHelpHook([&](HWND w, const char *file, UINT cmd, ULONG_PTR data) {
        asked.emplace_back(w, file, cmd, data);
        return BOOL(1);
    });
    QTest::keyClick(window.get(), Qt::Key_F1);
    QTest::keyClick(window.get(), Qt::Key_F1, Qt::ControlModifier);
    winapi::setWinHelpHook(nullptr);

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], std::make_tuple(window->Handle(), std::string("tstrulvan_32.hlp"), UINT(3),
                                        ULONG_PTR(0)));
    EXPECT_EQ(asked[1], std::make_tuple(window->Handle(), std::string("VELKO_32.hlp"), UINT(3),
                                        ULONG_PTR(0)));
}

TEST_F(MainWindow, HighlightedCommandsHintFillsPanelZeroUntilTheMenuCloses)
{
    showActive();
    QMenu *menu = action("Inicializa1")->menu();
    window->MainMenu1->setActiveAction(action("Inicializa1")); // opens it from the bar
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    menu->setActiveAction(action("Sair1"));
    EXPECT_EQ(window->panelText(0), "Sair do Programa");
    EXPECT_EQ(TApplication::instance()->Hint(), "Sair do Programa");
    menu->hide();
    EXPECT_EVENTUALLY_EQ(window->panelText(0), QString());
}

// The tool's addition: a call the device did not take is named in the status line's first
// panel, in dark red, below any menu hint, until a call succeeds again.
TEST_F(MainWindow, AFailedDeviceCallIsNamedInTheStatusLineUntilACallSucceeds)
{
    showActive();
    const QColor normal = window->findChild<QLabel *>(QStringLiteral("StatusPanel0"))
                              ->palette()
                              .color(QPalette::WindowText);
    const auto panelColor = [this] {
        return window->findChild<QLabel *>(QStringLiteral("StatusPanel0"))
            ->palette()
            .color(QPalette::WindowText);
    };
    const QString note =
        QStringLiteral("Falha em FormFeed: o teclado não respondeu (resultado -1)");
    recording::setFailing({"FormFeed", "DispCh"});
    action("LimpaDisplay1")->trigger();
    recording::setFailing({});
    EXPECT_EQ(window->panelText(0), note);
    EXPECT_EQ(panelColor(), QColor(0xb0, 0, 0));

    // A menu's hint takes the panel while the menu is open; the note comes back after.
    QMenu *menu = action("Inicializa1")->menu();
    window->MainMenu1->setActiveAction(action("Inicializa1"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    menu->setActiveAction(action("Sair1"));
    EXPECT_EQ(window->panelText(0), "Sair do Programa");
    EXPECT_EQ(panelColor(), normal);
    menu->hide();
    EXPECT_EVENTUALLY_EQ(window->panelText(0), note);

    action("BackSpace1")->trigger();
    EXPECT_EQ(window->panelText(0), QString());
    EXPECT_EQ(panelColor(), normal);
}

TEST_F(MainWindow, AGreyedCommandIsHighlightedAndShowsItsHintButDoesNothing)
{
    showActive();
    QAction *coded = action("LerCarto1");
    QAction *uncoded = action("LerCarto2");
    ASSERT_FALSE(coded->isEnabled()); // the card reader is off
    const QString codedHint = TApplication::longHint(coded->property("Hint").toString());
    const QString uncodedHint = TApplication::longHint(uncoded->property("Hint").toString());
    int opened = 0;
    QObject::connect(coded, &QAction::triggered, [&] { ++opened; });
    // Newer Qt (6.8) lets a menu follow the mouse only once some mouse event has reached the
    // application, as one always has on a desktop by the time a menu opens.
    QTest::mouseMove(window.get(), window->rect().center());
    QMenu *menu = action("Carto1")->menu();
    window->MainMenu1->setActiveAction(action("Carto1"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));

    // By the mouse.
    const QPoint over = menu->actionGeometry(coded).center();
    QTest::mouseMove(menu, over - QPoint(0, 4));
    QTest::mouseMove(menu, over);
    EXPECT_EVENTUALLY_EQ(menu->activeAction(), coded);
    EXPECT_EQ(window->panelText(0), codedHint);
    // It shows highlighted, as the other commands do.
    const QImage shown = menu->grab(menu->actionGeometry(coded)).toImage();
    const QColor highlight = menu->palette().color(QPalette::Active, QPalette::Highlight);
    int lit = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            lit += shown.pixelColor(x, y) == highlight;
    EXPECT_GT(lit, shown.width() * shown.height() / 2);

    // By the keyboard, from the command above.
    menu->setActiveAction(action("AtivaCartoMCR1"));
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->activeAction(), coded);
    EXPECT_EQ(window->panelText(0), codedHint);
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->activeAction(), uncoded);
    EXPECT_EQ(window->panelText(0), uncodedHint);

    // Choosing a greyed command does nothing.
    QTest::keyClick(menu, Qt::Key_Up);
    QTest::keyClick(menu, Qt::Key_Return);
    QTest::mouseClick(menu, Qt::LeftButton, {}, over);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    menu->hide();
}

TEST_F(MainWindow, HintEventFiresOnlyOnAChange)
{
    int fired = 0;
    TApplication *app = TApplication::instance();
    app->setHint(QString());
    const auto counting = QObject::connect(app, &TApplication::hintChanged, [&] { ++fired; });
    app->setHint("a");
    app->setHint("a");
    EXPECT_EQ(window->panelText(0), "a");
    app->setHint(QString());
    QObject::disconnect(counting);
    EXPECT_EQ(fired, 2);
}

TEST_F(MainWindow, ClockPanelIsEmptyUntilTheFirstTick)
{
    EXPECT_EQ(window->panelText(1), QString());
    EXPECT_EQ(window->Timer1->interval(), 1000);
    EXPECT_EVENTUALLY_WITHIN(window->panelText(1).startsWith("Hora Local: "), 3000);
    EXPECT_GT(window->panelText(1).size(), QString("Hora Local: ").size());
}

TEST_F(MainWindow, ResizingKeepsTheBoardTenPixelsFromTheRight)
{
    showActive();
    for (const QSize size : {QSize(900, 700), QSize(1000, 650)}) {
        window->resize(size);
        QApplication::processEvents();
        QWidget *panel = window->findChild<QWidget *>("Panel1");
        EXPECT_EQ(panel->geometry().right() + 1, window->ClientWidth() - 10);
        EXPECT_EQ(panel->y(), 10);
        EXPECT_EQ(window->panelWidth(0), window->Width() * 4 / 5);
    }
}

TEST_F(MainWindow, TheProductPictureFillsTheClientAreaDrawnAtItsSize)
{
    showActive();
    auto *picture = window->findChild<QLabel *>("Image1");
    auto *client = window->findChild<QWidget *>("ClientArea");
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(client, nullptr);
    for (const QSize size : {QSize(900, 700), QSize(1920, 1040)}) {
        window->resize(size);
        QApplication::processEvents();
        EXPECT_EQ(picture->geometry(), client->rect());
        EXPECT_EVENTUALLY_EQ(picture->pixmap().deviceIndependentSize().toSize(), client->size());
    }
}

TEST_F(MainWindow, ExitResetsAndClosesTheLibraryTheCloseBoxDoesNeither)
{
    showActive();
    recording::clear();
    int terminations = 0;
    QObject::connect(TApplication::instance(), &TApplication::terminateRequested, window.get(),
                     [&] { ++terminations; });
    window->close(); // the close box
    EXPECT_TRUE(recording::calls().empty());
    EXPECT_EQ(terminations, 1); // closing the main window ends the program

    action("BeepContnuo1")->trigger();
    recording::clear();
    action("Sair1")->trigger();
    EXPECT_EQ(recording::described(), (Strings{"Reset()", "SetCard(0)", "SetPIN(0)", "BeepOn(0)",
                                               "BeepKeyOn(0)", "SetEcho(0, 0)", "CloseVelko()"}));
}

// The exception display: text rule, caption, icon; and the program goes on afterwards.
TEST(ExceptionDisplay, MessageGetsAFullStopOnlyAfterCharactersPastTheDot)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Falha", "Falha."},   {"Falha.", "Falha."}, {"", ""},          {"Falha!", "Falha!"},
        {"erro 7", "erro 7."}, {"(x)", "(x)"},       {"ação", "ação."}, {"a/", "a/."}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(TApplication::exceptionText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(ExceptionDisplay, AnExceptionInAHandlerIsShownAndTheProgramCarriesOn)
{
    QAction throwing;
    QObject::connect(&throwing, &QAction::triggered, [] { throw std::runtime_error("Falhou"); });
    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int width = 0;
    answerNextMessageBox([&](QMessageBox *box) {
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        width = box->width();
    });
    // Delivered through the event loop, as a click would be.
    QTimer::singleShot(0, &throwing, [&] { throwing.trigger(); });
    EXPECT_EVENTUALLY_EQ(text, QString("Falhou."));
    EXPECT_EQ(title, TApplication::instance()->Title());
    EXPECT_GE(width, TApplication::captionWidth(title));
    EXPECT_EQ(icon, QMessageBox::Critical);
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    EXPECT_EVENTUALLY(later);
}

TEST(ExceptionDisplay, ExceptionsWhileABoxShowsFollowItInOrderEachOnce)
{
    QStringList shown;
    QTimer answer; // reads and closes each box as it shows
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        shown << box->text();
        if (shown.size() == 1) {
            // Two more handlers fail while the first box shows.
            for (const char *what : {"segunda", "terceira"})
                QTimer::singleShot(0, qApp, [what] { throw std::runtime_error(what); });
            QApplication::processEvents();
        }
        box->button(QMessageBox::Ok)->click();
    });
    answer.start();
    QTimer::singleShot(0, qApp, [] { throw std::runtime_error("primeira"); });
    EXPECT_EVENTUALLY_EQ(shown, (QStringList{"primeira.", "segunda.", "terceira."}));
    EXPECT_EVENTUALLY(!QApplication::activeModalWidget());
    EXPECT_EQ(shown.size(), 3);
}

// Runs on a screen of a given size (see the test registration).
TEST(ScreenGeometry, WindowStatusLineAndMinimumFollowTheScreen)
{
    struct Expected
    {
        QSize screen;
        QRect bounds;
        int panel0, panel1;
        QSize minimum;
    };
    const Expected table[] = {
        {{1024, 768}, {51, 38, 921, 691}, 736, 184, {768, 576}},
        {{1280, 1024}, {64, 51, 1152, 921}, 921, 230, {960, 768}},
    };
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const Expected *e = nullptr;
    for (const Expected &row : table)
        if (row.screen == screen)
            e = &row;
    ASSERT_NE(e, nullptr) << "no expectation for a screen of " << screen.width() << "x"
                          << screen.height();

    MainWindowUnderTest window;
    window.make();
    ASSERT_TRUE(window.showExposed());
    EXPECT_EQ(QRect(window->Left(), window->Top(), window->Width(), window->Height()), e->bounds);
    EXPECT_EQ(window->panelWidth(0), e->panel0);
    EXPECT_EQ(window->panelWidth(1), e->panel1);
    EXPECT_EQ(window->findChild<QLabel *>("StatusPanel0")->width(), e->panel0);
    EXPECT_EQ(window->minimumTrackingSize(), e->minimum);
    EXPECT_EQ(window->minimumSize() + window->frameExtra(), e->minimum);
}

} // namespace
