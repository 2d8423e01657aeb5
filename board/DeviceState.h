// The device state of the main window: one word per switchable feature, and the operations
// that switch features, reset the device, start it and close it. The logic knows nothing of
// the window system; every effect on the window goes through DeviceBoard.
//
// Names here and in the windows are the design's own, kept as the design spells them: menu
// items named after their captions with the accented letters dropped ("Cartão" gives Carto1,
// "Ativar Cartão - MCR" AtivaCartoMCR1, "Vai para Posição" VaiparaPosioX10Y21), and
// Portuguese words for state (Saindo: the program is on its way out).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velko {

// The status board's indicators.
enum class Indicator { BeepCont, BeepTecla, MCR, Eco, EcoAst, PIN, Tec };

// The menu commands the state changes; commandName gives each one's name as the menu item's
// object name.
enum class Command {
    BeepContnuo1,
    BeepdeTecla1,
    Eco1,
    EcoSenhacom1,
    AtivaCartoMCR1,
    AtivarPIN1,
    EcoInterno1,
    HabilitarTeclado,
    LerCarto1,
    LerCarto2,
};

const char *commandName(Command command);

constexpr uint32_t IndicatorOnColor = 0x008000;  // green: red 0, green 128, blue 0
constexpr uint32_t IndicatorOffColor = 0xFF0000; // red: red 255, green 0, blue 0

// What the state may change on the window. Captions are UTF-8.
class DeviceBoard
{
public:
    virtual ~DeviceBoard() = default;
    virtual void setIndicatorColor(Indicator indicator, uint32_t rgb) = 0;
    virtual void setIndicatorCaption(Indicator indicator, std::string_view caption) = 0;
    virtual void setCommandCaption(Command command, std::string_view caption) = 0;
    virtual void setCommandChecked(Command command, bool checked) = 0;
    virtual void setCommandEnabled(Command command, bool enabled) = 0;
    // The reset's confirmation, owned by the application; returns when dismissed.
    virtual void showResetMessage() = 0;
    // The status line's note of a device library call that failed (UTF-8); empty once a call
    // has succeeded again.
    virtual void setDeviceFault(std::string_view note) = 0;
};

class DeviceState
{
public:
    explicit DeviceState(DeviceBoard &board) : m_board(board) {}

    // Feature flags hold 0 (off) or -1 (on), flipped by complement and passed to the
    // device library as they are. Teclado holds 0 or 1 and never reaches the library.
    int32_t Cartao = 0;
    int32_t PIN = 0;
    int32_t BeepCont = 0;
    int32_t EcoInterno = 0;
    int32_t Eco = 0;
    int32_t EcoAst = 0;
    int32_t BeepTecla = 0;
    int32_t Teclado = 0;
    uint8_t MostraReset = 0;
    uint8_t Saindo = 0;

    // Feature switches.
    void BeepContnuo1Click();
    void BeepdeTecla1Click();
    void Eco1Click();
    void EcoSenhacom1Click();
    void AtivaCartoMCR1Click();
    void AtivarPIN1Click();
    void EcoInterno1Click();
    // Keyboard switch.
    void HabilitarTecladoClick();
    // Reset, with its message when MostraReset is set.
    void ResetdoRULVAND1Click();
    // Reset without the message.
    void QuietReset();
    // Both display echoes off, so card data is not echoed on the device's display.
    void EchoOff();
    // Opens the device library, enables the keyboard and resets quietly.
    void Start();
    // Marks the close as requested by Exit; the window then closes itself.
    void Sair1Click();
    // The main window's close step: true when the close came from Exit, after the quiet
    // reset and CloseVelko; the window is then freed rather than hidden.
    bool CloseStep();

    // Every device library call of the tool goes through here with its result. The tool's own
    // addition to the board: a negative result is a call the device did not take, and the
    // status line names it until a call succeeds again; flags, board and menu change as they
    // always do. An operation that makes several calls names the first of them that failed.
    int32_t checked(const char *function, int32_t result);
    // The text the status line shows for a failed call.
    static std::string faultNote(std::string_view function, int32_t result);

    // One operation of the tool: while it lasts, only its first failed call is named.
    class Operation
    {
    public:
        explicit Operation(DeviceState &state) : m_state(state)
        {
            if (m_state.m_depth++ == 0)
                m_state.m_operationFailed = false;
        }
        ~Operation() { --m_state.m_depth; }
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        DeviceState &m_state;
    };

private:
    void indicator(Indicator which, bool on);

    DeviceBoard &m_board;
    int m_depth = 0;
    bool m_operationFailed = false;
    bool m_faultShown = false;
};

} // namespace velko
