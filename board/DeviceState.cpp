/*
 * Switches the device's features, resets it, and opens and closes its library, keeping flags,
 * board and menu in step. A feature switch flips its flag, sends the new value to the library and
 * then updates the window. Results pass through checked, which reports a negative one but never
 * stops the sequence, so the window follows the request and not the device's answer. Start opens
 * the library before the other calls are of use; Sair1Click only sets Saindo, and CloseStep then
 * does the closing work.
 */
#include "DeviceState.h"

#include "VelkoWin.h"

namespace velko {

// There is no default label, so a compiler that warns about unhandled enumerators can point out
// one newly added to Command. A value outside the list falls through to the empty string.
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

// Hands result back unchanged, so a caller can still use it. With no Operation open, every failure
// replaces the note; inside one, m_operationFailed lets only the first through. If OpenVelko and
// then EnableKbd both return -1 in Start, the note names OpenVelko.
int32_t DeviceState::checked(const char *function, int32_t result)
{
    if (result < 0) {
        if (m_depth == 0 || !m_operationFailed) {
            m_board.setDeviceFault(faultNote(function, result));
            m_faultShown = true;
        }
        m_operationFailed = true;
    } else if (m_faultShown) {
        // The empty note clears the status line. m_faultShown keeps ordinary successes from
        // touching the line when no note is up.
        m_board.setDeviceFault({});
        m_faultShown = false;
    }
    return result;
}

// faultNote("BeepOn", -1) gives "Falha em BeepOn: o teclado não respondeu (resultado -1)".
std::string DeviceState::faultNote(std::string_view function, int32_t result)
{
    return "Falha em " + std::string(function) + ": o teclado não respondeu (resultado " +
           std::to_string(result) + ")";
}

void DeviceState::indicator(Indicator which, bool on)
{
    // The colour first, then the caption, as the board is always drawn.
    m_board.setIndicatorColor(which, on ? IndicatorOnColor : IndicatorOffColor);
    m_board.setIndicatorCaption(which, on ? "ON" : "OFF");
}

void DeviceState::BeepContnuo1Click()
{
    // Complement turns 0 into -1 and -1 back into 0. The flag must hold no other value: ~1 is -2,
    // which still counts as on, so the switch would never go off.
    BeepCont = ~BeepCont;
    checked("BeepOn", BeepOn(BeepCont));
    indicator(Indicator::BeepCont, BeepCont != 0);
    m_board.setCommandChecked(Command::BeepContnuo1, BeepCont != 0);
}

void DeviceState::BeepdeTecla1Click()
{
    BeepTecla = ~BeepTecla;
    checked("BeepKeyOn", BeepKeyOn(BeepTecla));
    indicator(Indicator::BeepTecla, BeepTecla != 0);
    m_board.setCommandChecked(Command::BeepdeTecla1, BeepTecla != 0);
}

void DeviceState::Eco1Click()
{
    Eco = ~Eco;
    // The second argument picks the echo: 0 for the plain one here, 1 for the masked one in
    // EcoSenhacom1Click.
    checked("SetEcho", SetEcho(Eco, 0));
    indicator(Indicator::Eco, Eco != 0);
    m_board.setCommandChecked(Command::Eco1, Eco != 0);
}

void DeviceState::EcoSenhacom1Click()
{
    EcoAst = ~EcoAst;
    checked("SetEcho", SetEcho(EcoAst, 1));
    indicator(Indicator::EcoAst, EcoAst != 0);
    m_board.setCommandChecked(Command::EcoSenhacom1, EcoAst != 0);
}

void DeviceState::AtivaCartoMCR1Click()
{
    Cartao = ~Cartao;
    checked("SetCard", SetCard(Cartao));
    const bool on = Cartao != 0;
    indicator(Indicator::MCR, on);
    m_board.setCommandCaption(Command::AtivaCartoMCR1,
                              on ? "Desativar C&artão - MCR" : "Ativar C&artão - MCR");
    // The two reading commands are usable only while the card reader is on; the reset disables
    // them again for the same reason.
    m_board.setCommandEnabled(Command::LerCarto1, on);
    m_board.setCommandEnabled(Command::LerCarto2, on);
}

void DeviceState::AtivarPIN1Click()
{
    PIN = ~PIN;
    checked("SetPIN", SetPIN(PIN));
    const bool on = PIN != 0;
    indicator(Indicator::PIN, on);
    m_board.setCommandCaption(Command::AtivarPIN1, on ? "Desativar P&IN" : "Ativar P&IN");
}

void DeviceState::EcoInterno1Click()
{
    EcoInterno = ~EcoInterno;
    checked("SetEcho_INT", SetEcho_INT(EcoInterno));
    m_board.setCommandChecked(Command::EcoInterno1, EcoInterno != 0);
}

void DeviceState::HabilitarTecladoClick()
{
    // Unlike the feature flags, Teclado only chooses between two library calls, so it is assigned
    // 0 or 1 and not complemented.
    if (Teclado != 0) {
        Teclado = 0;
        checked("DisableKbd", DisableKbd());
        m_board.setCommandCaption(Command::HabilitarTeclado, "Habilitar Teclado");
        indicator(Indicator::Tec, false);
    } else {
        Teclado = 1;
        checked("EnableKbd", EnableKbd());
        m_board.setCommandCaption(Command::HabilitarTeclado, "Desabilitar Teclado");
        indicator(Indicator::Tec, true);
    }
}

// Assigns 0 to the flags it resets instead of calling the click methods, which would turn on
// whatever was off.
void DeviceState::ResetdoRULVAND1Click()
{
    // Nested inside the Operation of Start or CloseStep, this one leaves m_operationFailed alone,
    // so a failure before the reset keeps its place as the first.
    const Operation operation(*this);
    checked("Reset", Reset());

    Cartao = 0;
    checked("SetCard", SetCard(0));
    indicator(Indicator::MCR, false);
    m_board.setCommandCaption(Command::AtivaCartoMCR1, "Ativar C&artão - MCR");
    m_board.setCommandEnabled(Command::LerCarto1, false);
    m_board.setCommandEnabled(Command::LerCarto2, false);

    PIN = 0;
    checked("SetPIN", SetPIN(0));
    indicator(Indicator::PIN, false);
    m_board.setCommandCaption(Command::AtivarPIN1, "Ativar P&IN");

    BeepCont = 0;
    checked("BeepOn", BeepOn(0));
    indicator(Indicator::BeepCont, false);
    m_board.setCommandChecked(Command::BeepContnuo1, false);

    BeepTecla = 0;
    checked("BeepKeyOn", BeepKeyOn(0));
    indicator(Indicator::BeepTecla, false);
    m_board.setCommandChecked(Command::BeepdeTecla1, false);

    Eco = 0;
    EcoAst = 0;
    checked("SetEcho", SetEcho(0, 0));
    indicator(Indicator::Eco, false);
    indicator(Indicator::EcoAst, false);
    m_board.setCommandChecked(Command::Eco1, false);
    m_board.setCommandChecked(Command::EcoSenhacom1, false);

    // Comes last because showResetMessage returns only when dismissed; by then the calls are made
    // and the window is up to date.
    if (MostraReset != 0)
        m_board.showResetMessage();
}

void DeviceState::QuietReset()
{
    // Sets the flag to 1 afterwards rather than restoring it. MostraReset begins at 0, so it is
    // the quiet reset in Start that turns the message on for later resets.
    MostraReset = 0;
    ResetdoRULVAND1Click();
    MostraReset = 1;
}

void DeviceState::EchoOff()
{
    const Operation operation(*this);
    Eco = 0;
    EcoAst = 0;
    // The device keeps the two echoes as separate switches: SetEcho(0, 0) alone would leave
    // the masked echo on while the board says it is off.
    checked("SetEcho", SetEcho(0, 0));
    checked("SetEcho", SetEcho(0, 1));
    indicator(Indicator::Eco, false);
    m_board.setCommandChecked(Command::Eco1, false);
    indicator(Indicator::EcoAst, false);
    m_board.setCommandChecked(Command::EcoSenhacom1, false);
}

void DeviceState::Start()
{
    const Operation operation(*this);
    Cartao = PIN = BeepCont = EcoInterno = Eco = EcoAst = BeepTecla = 0;
    checked("OpenVelko", OpenVelko());
    // Set directly: HabilitarTecladoClick would disable the keyboard if Teclado were already 1.
    Teclado = 1;
    checked("EnableKbd", EnableKbd());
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
    // Without a request from Sair1Click the device is left untouched and the caller gets false.
    if (Saindo == 0)
        return false;
    const Operation operation(*this);
    // The reset talks to the device, so it has to run before CloseVelko. A failure in either still
    // ends in true, so a device that does not answer cannot keep the window open.
    QuietReset();
    checked("CloseVelko", CloseVelko());
    return true;
}

} // namespace velko
