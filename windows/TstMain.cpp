#include "TstMain.h"
#include "ui_TstMain.h"

#include "CartaoMain.h"
#include "CartaoMain2.h"
#include "FormHelpers.h"
#include "Resources.h"
#include "Sobre.h"
#include "TApplication.h"
#include "VelkoWin.h"
#include "WmCharMain.h"

#include <QAction>
#include <QFont>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>

TFrmVelko *FrmVelko = nullptr;

namespace {

// The menu, one row per item: top-level menus each followed by their commands, in the order
// shown. The hint is stored once and given to the item doubled, "hint|hint", as short and long
// parts.
const std::vector<MenuItemSpec> kMenuTree = {
    {"Inicializa1", nullptr, "Inicialização", "", "Incialização do RULVAND"},
    {"ResetdoRULVAND1", "Inicializa1", "&Reset do VELKOPAD", "Ctrl+R",
     "Resetar o Teclado com todas as funções OFF", &TFrmVelko::ResetdoRULVAND1Click},
    {"N1", "Inicializa1", "-", "", ""},
    {"Sair1", "Inicializa1", "&Sair", "", "Sair do Programa", &TFrmVelko::Sair1Click},
    {"Teclado1", nullptr, "&Teclado", "", "Testa funções do teclado"},
    {"HabilitarTeclado", "Teclado1", "&Habilitar Teclado", "", "",
     &TFrmVelko::HabilitarTecladoClick},
    {"N6", "Teclado1", "-", "", ""},
    {"AtivaNumLock1", "Teclado1", "Alterar Estado do &NumLock", "",
     "Altera o estado atual do NUMLOCK do Teclado/PIN (Se estiver ligado, este será desligado, e "
     "vice-versa)",
     &TFrmVelko::AtivaNumLock1Click},
    {"AtivaCapsLock1", "Teclado1", "Alterar Estado do &CapsLock", "",
     "Altera o estado atual do CAPSLOCK do Teclado/PIN (Se estiver ligado, este será desligado, e "
     "vice-versa)",
     &TFrmVelko::AtivaCapsLock1Click},
    {"N2", "Teclado1", "-", "", ""},
    {"LerTeclado1", "Teclado1", "&Ler Teclado...", "", "Lê caracteres do Teclado/PIN",
     &TFrmVelko::LerTeclado1Click},
    {"N3", "Teclado1", "-", "", ""},
    {"BeepContnuo1", "Teclado1", "&Beep Contínuo", "", "Ativa Beep Contínuo - Buzzer",
     &TFrmVelko::BeepContnuo1Click},
    {"BeepdeTecla1", "Teclado1", "B&eep de Tecla", "",
     "Ativa um Beep que será gerado quando cada tecla for pressionada",
     &TFrmVelko::BeepdeTecla1Click},
    {"Display1", nullptr, "&Display", "", "Testa funções do display"},
    {"Eco1", "Display1", "&Eco", "",
     "Qualquer Tecla imprimível pressionada será mostrada no display", &TFrmVelko::Eco1Click},
    {"EcoSenhacom1", "Display1", "E&co - Senha (com *)", "",
     "Qualquer Tecla imprimível pressionada será mostrada no display como *",
     &TFrmVelko::EcoSenhacom1Click},
    {"N4", "Display1", "-", "", ""},
    {"DisplayCaracterA1", "Display1", "D&isplay Caracter 'A'", "",
     "Mostra o Caracter 'A' no display", &TFrmVelko::DisplayCaracterA1Click},
    {"DisplayStringTeste1231", "Display1", "Di&splay String 'Teste 123'", "",
     "Mostra o conjunto de caracteres 'Teste 123' no display",
     &TFrmVelko::DisplayStringTeste1231Click},
    {"N5", "Display1", "-", "", ""},
    {"VaiparaPosioX10Y21", "Display1", "&Vai para Posição (X=10, Y=2)", "",
     "Posiciona o cursor do display nas coordenadas (X,Y)", &TFrmVelko::VaiparaPosioX10Y21Click},
    {"LimpaDisplay1", "Display1", "&Limpa Display", "", "Limpa quaisquer informações do display",
     &TFrmVelko::LimpaDisplay1Click},
    {"BackSpace1", "Display1", "&BackSpace", "",
     "Apaga o caracter imediatamente à esquerda do cursor", &TFrmVelko::BackSpace1Click},
    {"LineFeed1", "Display1", "Line&Feed", "", "Alimentação de Linha", &TFrmVelko::LineFeed1Click},
    {"CarriageReturn1", "Display1", "Carriage &Return", "", "Alimentação de Carro",
     &TFrmVelko::CarriageReturn1Click},
    {"N7", "Display1", "-", "", ""},
    {"EcoInterno1", "Display1", "Eco Interno", "", "", &TFrmVelko::EcoInterno1Click},
    {"Carto1", nullptr, "&Cartão", "", "Testa funções do cartão"},
    {"AtivaCartoMCR1", "Carto1", "Ativar C&artão - MCR", "", "Ativa o Cartão para Leitura",
     &TFrmVelko::AtivaCartoMCR1Click},
    {"LerCarto1", "Carto1", "&Ler Cartão Codificado", "",
     "Lê o Cartão, no modelo codificado, após este estar habilitado", &TFrmVelko::LerCarto1Click},
    {"LerCarto2", "Carto1", "&Ler Cartão Não Codificado", "",
     "Lê o Cartão, no modelo não codificado, após este estar habilitado",
     &TFrmVelko::LerCarto2Click},
    {"PIN1", nullptr, "&PIN", "", "Ativa o PIN para uso (caso você o tenha)"},
    {"AtivarPIN1", "PIN1", "Ativar P&IN", "", "Ativa o PIN (mesmo que Ativar o Scroll Lock)",
     &TFrmVelko::AtivarPIN1Click},
    {"Ajuda1", nullptr, "A&juda", "", "Ajuda sobre os módulos WIN32 que vêm com o RULVAND"},
    {"TstRulvan321", "Ajuda1", "&TstVelkoWin (Este programa)", "F1", "Ajuda sobre este programa",
     &TFrmVelko::TstRulvan321Click},
    {"DLL1", "Ajuda1", "&DLL", "Ctrl+F1", "Ajuda sobre a DLL RULVAN_32 que acompanha o pacote",
     &TFrmVelko::DLL1Click},
    {"Sobre1", "Ajuda1", "&Sobre...", "",
     "Informações sobre este programa e site da Varnel para contato", &TFrmVelko::Sobre1Click},
};

} // namespace

const std::vector<MenuItemSpec> &TFrmVelko::menuTree()
{
    return kMenuTree;
}

TFrmVelko::TFrmVelko()
    : ui(std::make_unique<Ui::FrmVelko>()),
      m_state(std::make_shared<velko::DeviceState>(static_cast<velko::DeviceBoard &>(*this)))
{
    // The form's font before its components: the status line measures its font as it is made,
    // and loading the desktop's default font for that alone cost the start a twentieth of its
    // work.
    setFont(formFont(11));
    ui->setupUi(this);
    setObjectName(QStringLiteral("FrmVelko"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resources::showProductPicture(ui->Image1);

    // The board: every label bold 13 px, the title navy and underlined, rows in the
    // window-text colour; the panel keeps the button face of a raised panel.
    QPalette boardPal = ui->Panel1->palette();
    boardPal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    ui->Panel1->setPalette(boardPal);
    const auto labels = ui->Panel1->findChildren<QLabel *>();
    for (QLabel *label : labels)
        label->setFont(formFont(13, true));
    QFont titleFont = formFont(13, true);
    titleFont.setUnderline(true);
    ui->Label10->setFont(titleFont);
    QPalette navy = ui->Label10->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    ui->Label10->setPalette(navy);
    for (velko::Indicator i :
         {velko::Indicator::BeepCont, velko::Indicator::BeepTecla, velko::Indicator::MCR,
          velko::Indicator::Eco, velko::Indicator::EcoAst, velko::Indicator::PIN,
          velko::Indicator::Tec})
        setIndicatorColor(i, velko::IndicatorOnColor);
    QPalette green = ui->LbChave->palette();
    green.setColor(QPalette::WindowText, QColor(0, 128, 0));
    ui->LbChave->setPalette(green);

    StatusLine = ui->StatusLine;
    StatusLine->setSizeGripEnabled(true);
    for (int i = 0; i < 2; ++i) {
        m_panel[i] = new QLabel(StatusLine);
        m_panel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        m_panel[i]->setFrameShape(QFrame::Panel);
        m_panel[i]->setFrameShadow(QFrame::Sunken);
    }
    StatusLine->addWidget(m_panel[0]);
    StatusLine->addWidget(m_panel[1], 1);

    buildMenu();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFrmVelko::Timer1Timer);
    Timer1->start();

    FrmVelko = this;
    FormCreate();
}

TFrmVelko::~TFrmVelko()
{
    if (FrmVelko == this)
        FrmVelko = nullptr;
}

void TFrmVelko::buildMenu()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    MainMenu1->setNativeMenuBar(false);
    ui->FrameLayout->setMenuBar(MainMenu1);

    QHash<QString, QMenu *> menus;
    for (const MenuItemSpec &item : kMenuTree) {
        const QString name = QString::fromLatin1(item.name);
        const QString caption = QString::fromUtf8(item.caption);
        const QString hint = *item.hint ? QString::fromUtf8(item.hint) + QLatin1Char('|') +
                                              QString::fromUtf8(item.hint)
                                        : QString();
        QAction *action = nullptr;
        if (!item.parent) {
            QMenu *menu = MainMenu1->addMenu(caption);
            menu->setObjectName(name + QStringLiteral("Menu"));
            menus.insert(name, menu);
            action = menu->menuAction();
        } else {
            QMenu *menu = menus.value(QString::fromLatin1(item.parent));
            action =
                caption == QLatin1String("-") ? menu->addSeparator() : menu->addAction(caption);
        }
        action->setObjectName(name);
        action->setProperty("Hint", hint);
        action->setStatusTip(TApplication::longHint(hint));
        if (*item.shortcut) {
            action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        if (item.handler)
            connect(action, &QAction::triggered, this, item.handler);
        m_actions.insert(name, action);
    }
    // The menu closing leaves no hint behind.
    for (QMenu *menu : std::as_const(menus))
        connect(menu, &QMenu::aboutToHide, this, [] {
            if (TApplication *app = TApplication::instance())
                app->setHint(QString());
        });

    action("LerCarto1")->setEnabled(false);
    action("LerCarto2")->setEnabled(false);
}

QAction *TFrmVelko::action(const char *name) const
{
    return m_actions.value(QString::fromLatin1(name));
}

QLabel *TFrmVelko::indicator(velko::Indicator which) const
{
    switch (which) {
    case velko::Indicator::BeepCont:
        return ui->LbBeepCont;
    case velko::Indicator::BeepTecla:
        return ui->LbBeepTecla;
    case velko::Indicator::MCR:
        return ui->LbMCR;
    case velko::Indicator::Eco:
        return ui->LbEco;
    case velko::Indicator::EcoAst:
        return ui->LbEcoAst;
    case velko::Indicator::PIN:
        return ui->LbPIN;
    case velko::Indicator::Tec:
        return ui->LbTec;
    }
    return nullptr;
}

QString TFrmVelko::panelText(int panel) const
{
    return m_panel[panel]->text();
}

int TFrmVelko::panelWidth(int panel) const
{
    return m_panelWidth[panel];
}

// ---- frame ----

void TFrmVelko::FormCreate()
{
    // The screen size is read anew for each of the four bounds.
    const int left = static_cast<int>(GetSystemMetrics(SM_CXSCREEN) * 0.05);
    const int top = static_cast<int>(GetSystemMetrics(SM_CYSCREEN) * 0.05);
    const int width = static_cast<int>(GetSystemMetrics(SM_CXSCREEN) * 0.9);
    const int height = static_cast<int>(GetSystemMetrics(SM_CYSCREEN) * 0.9);
    SetBounds(left, top, width, height);
    applyMinimumSize();
    setPanelWidths();
    if (TApplication *app = TApplication::instance())
        connect(app, &TApplication::hintChanged, this, &TFrmVelko::ShowHint);
    MsgLink = RegisterWindowMessageA(VELKO_LINK_MESSAGE);
    m_state->Start();
}

void TFrmVelko::setPanelWidths()
{
    m_panelWidth[0] = Width() * 4 / 5;
    m_panelWidth[1] = Width() / 5;
    // The last panel runs to the bar's right edge whatever its width.
    m_panel[0]->setFixedWidth(m_panelWidth[0]);
}

void TFrmVelko::placeBoard()
{
    ui->Panel1->move(ClientWidth() - ui->Panel1->width() - 10, 10);
}

void TFrmVelko::FormResize()
{
    setPanelWidths();
    placeBoard();
    ui->Image1->setGeometry(ui->ClientArea->rect());
}

void TFrmVelko::FormShow()
{
    placeBoard();
    applyMinimumSize();
}

QSize TFrmVelko::minimumTrackingSize() const
{
    return {GetSystemMetrics(SM_CXSCREEN) * 3 / 4, GetSystemMetrics(SM_CYSCREEN) * 3 / 4};
}

void TFrmVelko::applyMinimumSize()
{
    // Qt's minimum is a client size: the frame comes off the outer minimum.
    const QSize outer = minimumTrackingSize();
    const QSize extra = frameExtra();
    setMinimumSize(std::max(0, outer.width() - extra.width()),
                   std::max(0, outer.height() - extra.height()));
}

void TFrmVelko::FormClose(TCloseAction &action)
{
    if (m_state->CloseStep())
        action = caFree;
}

void TFrmVelko::Timer1Timer()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char buffer[64];
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &now, nullptr, buffer, sizeof buffer);
    m_panel[1]->setText(QStringLiteral("Hora Local: ") + fromAnsi(buffer, sizeof buffer));
}

void TFrmVelko::ShowHint()
{
    const TApplication *app = TApplication::instance();
    const QString hint = app ? app->Hint() : QString();
    // A menu item's hint while the menu is open; the last word on the device, if any, otherwise.
    const bool note = hint.isEmpty() && !m_deviceNote.isEmpty();
    m_panel[0]->setText(note ? m_deviceNote : hint);
    QPalette pal = m_panel[0]->palette();
    pal.setColor(QPalette::WindowText, note && m_noteIsFailure
                                           ? QColor(0xb0, 0, 0)
                                           : StatusLine->palette().color(QPalette::WindowText));
    m_panel[0]->setPalette(pal);
}

bool TFrmVelko::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::StatusTip:
        if (TApplication *app = TApplication::instance())
            app->setHint(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    case QEvent::ScreenChangeInternal:
        applyMinimumSize();
        break;
    default:
        break;
    }
    return TForm::event(event);
}

// ---- DeviceBoard ----

void TFrmVelko::setIndicatorColor(velko::Indicator which, uint32_t rgb)
{
    QLabel *label = indicator(which);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgb(rgb));
    label->setPalette(pal);
}

void TFrmVelko::setIndicatorCaption(velko::Indicator which, std::string_view caption)
{
    indicator(which)->setText(
        QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
}

void TFrmVelko::setCommandCaption(velko::Command command, std::string_view caption)
{
    action(velko::commandName(command))
        ->setText(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
}

void TFrmVelko::setCommandChecked(velko::Command command, bool checked)
{
    // Only a checked command shows a check box, as an unchecked one shows nothing.
    QAction *a = action(velko::commandName(command));
    a->setCheckable(checked);
    a->setChecked(checked);
}

void TFrmVelko::setCommandEnabled(velko::Command command, bool enabled)
{
    action(velko::commandName(command))->setEnabled(enabled);
}

void TFrmVelko::showResetMessage()
{
    TApplication::instance()->MessageBox(QStringLiteral("RULVAND Resetado"),
                                         QStringLiteral("Estado de Reset"), QMessageBox::Ok,
                                         QMessageBox::NoIcon);
}

void TFrmVelko::setDeviceFault(std::string_view note)
{
    if (!note.empty())
        showDeviceNote(QString::fromUtf8(note.data(), static_cast<qsizetype>(note.size())), true,
                       false);
    else if (!m_noteFromLink)
        showDeviceNote(QString(), false, false);
}

void TFrmVelko::showDeviceNote(const QString &note, bool failure, bool fromLink)
{
    m_deviceNote = note;
    m_noteIsFailure = failure;
    m_noteFromLink = fromLink;
    ShowHint();
}

// The device library says its link to the device was lost or is back. The latest news
// replaces a call's failure (a link back is what that failure waited for), and a failure
// after it replaces it in turn. A library that never posts it leaves the line to the calls.
void TFrmVelko::WndProc(TMessage &message)
{
    if (MsgLink != 0 && message.Msg == MsgLink &&
        (message.WParam == VELKO_LINK_LOST || message.WParam == VELKO_LINK_BACK)) {
        const bool back = message.WParam == VELKO_LINK_BACK;
        SYSTEMTIME now;
        GetLocalTime(&now);
        char buffer[64];
        GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &now, nullptr, buffer, sizeof buffer);
        const QString when = fromAnsi(buffer, sizeof buffer);
        showDeviceNote((back ? QStringLiteral("VELKOPAD reconectado às ")
                             : QStringLiteral("VELKOPAD desconectado às ")) +
                           when,
                       !back, true);
        return;
    }
    TForm::WndProc(message);
}

// ---- menu handlers ----

void TFrmVelko::ResetdoRULVAND1Click()
{
    m_state->ResetdoRULVAND1Click();
}

void TFrmVelko::Sair1Click()
{
    m_state->Sair1Click();
    Close();
}

void TFrmVelko::HabilitarTecladoClick()
{
    m_state->HabilitarTecladoClick();
}
void TFrmVelko::AtivaNumLock1Click()
{
    m_state->checked("NumLock", NumLock());
}
void TFrmVelko::AtivaCapsLock1Click()
{
    m_state->checked("CapsLock", CapsLock());
}
void TFrmVelko::BeepContnuo1Click()
{
    m_state->BeepContnuo1Click();
}
void TFrmVelko::BeepdeTecla1Click()
{
    m_state->BeepdeTecla1Click();
}
void TFrmVelko::Eco1Click()
{
    m_state->Eco1Click();
}
void TFrmVelko::EcoSenhacom1Click()
{
    m_state->EcoSenhacom1Click();
}
void TFrmVelko::DisplayCaracterA1Click()
{
    m_state->checked("DispCh", DispCh(65));
}

void TFrmVelko::DisplayStringTeste1231Click()
{
    const velko::DeviceState::Operation operation(*m_state);
    m_state->checked("DispStr",
                     DispStr(toAnsi(QStringLiteral("Maria Tinha um carneirinho")).constData()));
    m_state->checked("LineFeed", LineFeed());
    m_state->checked("CarRet", CarRet());
    m_state->checked(
        "DispStr", DispStr(toAnsi(QStringLiteral("Seu pelo era branco como a neve.")).constData()));
}

void TFrmVelko::VaiparaPosioX10Y21Click()
{
    m_state->checked("GoToXY", GoToXY(2, 10));
}
void TFrmVelko::LimpaDisplay1Click()
{
    m_state->checked("FormFeed", FormFeed());
}
void TFrmVelko::BackSpace1Click()
{
    m_state->checked("BackSpace", BackSpace());
}
void TFrmVelko::LineFeed1Click()
{
    m_state->checked("LineFeed", LineFeed());
}
void TFrmVelko::CarriageReturn1Click()
{
    m_state->checked("CarRet", CarRet());
}
void TFrmVelko::EcoInterno1Click()
{
    m_state->EcoInterno1Click();
}
void TFrmVelko::AtivaCartoMCR1Click()
{
    m_state->AtivaCartoMCR1Click();
}
void TFrmVelko::AtivarPIN1Click()
{
    m_state->AtivarPIN1Click();
}

void TFrmVelko::LerTeclado1Click()
{
    TApplication::instance()->CreateForm(FormChar);
    FormChar->ShowModal();
}

void TFrmVelko::LerCarto1Click()
{
    TApplication::instance()->CreateForm(FormCartao, StateHandle());
    FormCartao->ShowModal();
}

void TFrmVelko::LerCarto2Click()
{
    TApplication::instance()->CreateForm(FormCartao2, StateHandle());
    FormCartao2->ShowModal();
}

void TFrmVelko::TstRulvan321Click()
{
    WinHelpA(Handle(), "tstrulvan_32.hlp", HELP_CONTENTS, 0);
}

void TFrmVelko::DLL1Click()
{
    WinHelpA(Handle(), "VELKO_32.hlp", HELP_CONTENTS, 0);
}

void TFrmVelko::Sobre1Click()
{
    // Owned by the main window; it frees itself when its showing ends.
    FrmSobre = new TFrmSobre(this);
    FrmSobre->ShowModal();
}
