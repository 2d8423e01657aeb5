#include "DeviceState.h"

#include "VelkoWin.h"

namespace velko {

const char *commandName(Command command)
{
    switch (command) {
    case Command::BeepContnuo1:
        return "BeepContnuo1";
    case Command::BeepdeTecla1:
        return "BeepdeTecla1";
    case Command::Eco1:
        return "Eco1";
    case Command::EcoSenhacom1:
        return "EcoSenhacom1";
    case Command::AtivaCartoMCR1:
        return "AtivaCartoMCR1";
    case Command::AtivarPIN1:
        return "AtivarPIN1";
    case Command::EcoInterno1:
        return "EcoInterno1";
    case Command::HabilitarTeclado:
        return "HabilitarTeclado";
    case Command::LerCarto1:
        return "LerCarto1";
    case Command::LerCarto2:
        return "LerCarto2";
    }
    return "";
}

void DeviceState::indicator(Indicator which, bool on)
{
    // The colour first, then the caption, as the board is always drawn.
    m_board.setIndicatorColor(which, on ? IndicatorOnColor : IndicatorOffColor);
    m_board.setIndicatorCaption(which, on ? "ON" : "OFF");
}

void DeviceState::BeepContnuo1Click()
{
    BeepCont = ~BeepCont;
    BeepOn(BeepCont);
    indicator(Indicator::BeepCont, BeepCont != 0);
    m_board.setCommandChecked(Command::BeepContnuo1, BeepCont != 0);
}

void DeviceState::BeepdeTecla1Click()
{
    BeepTecla = ~BeepTecla;
    BeepKeyOn(BeepTecla);
    indicator(Indicator::BeepTecla, BeepTecla != 0);
    m_board.setCommandChecked(Command::BeepdeTecla1, BeepTecla != 0);
}

void DeviceState::Eco1Click()
{
    Eco = ~Eco;
    SetEcho(Eco, 0);
    indicator(Indicator::Eco, Eco != 0);
    m_board.setCommandChecked(Command::Eco1, Eco != 0);
}

void DeviceState::EcoSenhacom1Click()
{
    EcoAst = ~EcoAst;
    SetEcho(EcoAst, 1);
    indicator(Indicator::EcoAst, EcoAst != 0);
    m_board.setCommandChecked(Command::EcoSenhacom1, EcoAst != 0);
}

void DeviceState::AtivaCartoMCR1Click()
{
    Cartao = ~Cartao;
    SetCard(Cartao);
    const bool on = Cartao != 0;
    indicator(Indicator::MCR, on);
    m_board.setCommandCaption(Command::AtivaCartoMCR1,
                              on ? "Desativar C&artão - MCR" : "Ativar C&artão - MCR");
    m_board.setCommandEnabled(Command::LerCarto1, on);
    m_board.setCommandEnabled(Command::LerCarto2, on);
}

void DeviceState::AtivarPIN1Click()
{
    PIN = ~PIN;
    SetPIN(PIN);
    const bool on = PIN != 0;
    indicator(Indicator::PIN, on);
    m_board.setCommandCaption(Command::AtivarPIN1, on ? "Desativar P&IN" : "Ativar P&IN");
}

void DeviceState::EcoInterno1Click()
{
    EcoInterno = ~EcoInterno;
    SetEcho_INT(EcoInterno);
    m_board.setCommandChecked(Command::EcoInterno1, EcoInterno != 0);
}

void DeviceState::HabilitarTecladoClick()
{
    if (Teclado != 0) {
        Teclado = 0;
        DisableKbd();
        m_board.setCommandCaption(Command::HabilitarTeclado, "Habilitar Teclado");
        indicator(Indicator::Tec, false);
    } else {
        Teclado = 1;
        EnableKbd();
        m_board.setCommandCaption(Command::HabilitarTeclado, "Desabilitar Teclado");
        indicator(Indicator::Tec, true);
    }
}

void DeviceState::ResetdoRULVAND1Click()
{
    Reset();

    Cartao = 0;
    SetCard(0);
    indicator(Indicator::MCR, false);
    m_board.setCommandCaption(Command::AtivaCartoMCR1, "Ativar C&artão - MCR");
    m_board.setCommandEnabled(Command::LerCarto1, false);
    m_board.setCommandEnabled(Command::LerCarto2, false);

    PIN = 0;
    SetPIN(0);
    indicator(Indicator::PIN, false);
    m_board.setCommandCaption(Command::AtivarPIN1, "Ativar P&IN");

    BeepCont = 0;
    BeepOn(0);
    indicator(Indicator::BeepCont, false);
    m_board.setCommandChecked(Command::BeepContnuo1, false);

    BeepTecla = 0;
    BeepKeyOn(0);
    indicator(Indicator::BeepTecla, false);
    m_board.setCommandChecked(Command::BeepdeTecla1, false);

    Eco = 0;
    EcoAst = 0;
    SetEcho(0, 0);
    indicator(Indicator::Eco, false);
    indicator(Indicator::EcoAst, false);
    m_board.setCommandChecked(Command::Eco1, false);
    m_board.setCommandChecked(Command::EcoSenhacom1, false);

    if (MostraReset != 0)
        m_board.showResetMessage();
}

void DeviceState::QuietReset()
{
    MostraReset = 0;
    ResetdoRULVAND1Click();
    MostraReset = 1;
}

void DeviceState::EchoOff()
{
    Eco = 0;
    EcoAst = 0;
    // The device keeps the two echoes as separate switches: SetEcho(0, 0) alone would leave
    // the masked echo on while the board says it is off.
    SetEcho(0, 0);
    SetEcho(0, 1);
    indicator(Indicator::Eco, false);
    m_board.setCommandChecked(Command::Eco1, false);
    indicator(Indicator::EcoAst, false);
    m_board.setCommandChecked(Command::EcoSenhacom1, false);
}

void DeviceState::Start()
{
    Cartao = PIN = BeepCont = EcoInterno = Eco = EcoAst = BeepTecla = 0;
    OpenVelko();
    Teclado = 1;
    EnableKbd();
    m_board.setCommandCaption(Command::HabilitarTeclado, "Desabilitar Teclado");
    indicator(Indicator::Tec, true);
    QuietReset();
    Saindo = 0;
}

void DeviceState::Sair1Click()
{
    Saindo = 1;
}

bool DeviceState::CloseStep()
{
    if (Saindo == 0)
        return false;
    QuietReset();
    CloseVelko();
    return true;
}

} // namespace velko
