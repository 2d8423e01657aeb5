// The main window: its frame (size rules, status line with hint and clock, minimum size),
// the menu that is the tool's whole command surface, and the status board that shows the
// device state it hosts. Its components and handlers keep the design's names, accents dropped
// as the design drops them (DeviceState.h says how).
#pragma once

#include "DeviceState.h"
#include "TForm.h"

#include <QHash>
#include <QString>

#include <memory>

class QAction;
class QLabel;
class QMenuBar;
class QTimer;
class QStatusBar;

namespace Ui {
class FrmVelko;
}

class TFrmVelko;

// One row of the menu tree: a top-level menu (no parent), a command or a separator ("-").
struct MenuItemSpec
{
    const char *name;
    const char *parent; // null for a top-level menu
    const char *caption;
    const char *shortcut;                   // portable text, empty for none
    const char *hint;                       // empty for none; the item's hint is "hint|hint"
    void (TFrmVelko::*handler)() = nullptr; // the command's click handler
};

class TFrmVelko : public TForm, private velko::DeviceBoard
{
    Q_OBJECT

public:
    TFrmVelko();
    ~TFrmVelko() override;

    static const std::vector<MenuItemSpec> &menuTree();

    velko::DeviceState &State() { return *m_state; }
    // The state as the card windows hold it: they stay, hidden, after their showing and may
    // outlive the main window, when the handle is empty.
    std::weak_ptr<velko::DeviceState> StateHandle() const { return m_state; }

    QAction *action(const char *name) const;
    QLabel *indicator(velko::Indicator which) const;
    QMenuBar *MainMenu1 = nullptr;
    QTimer *Timer1 = nullptr;
    QStatusBar *StatusLine = nullptr;

    // Panel texts and widths of the status line: 0 the hint, 1 the local time. Panel 1's
    // width is a property only: it always runs to the bar's right edge. While no hint shows,
    // panel 0 holds the last word on the device: a device library call that failed (until a
    // call succeeds again), or the library's news that the link was lost or is back, with
    // the time it came.
    QString panelText(int panel) const;
    int panelWidth(int panel) const;

    // Menu handlers.
    void ResetdoRULVAND1Click();
    void Sair1Click();
    void HabilitarTecladoClick();
    void AtivaNumLock1Click();
    void AtivaCapsLock1Click();
    void LerTeclado1Click();
    void BeepContnuo1Click();
    void BeepdeTecla1Click();
    void Eco1Click();
    void EcoSenhacom1Click();
    void DisplayCaracterA1Click();
    void DisplayStringTeste1231Click();
    void VaiparaPosioX10Y21Click();
    void LimpaDisplay1Click();
    void BackSpace1Click();
    void LineFeed1Click();
    void CarriageReturn1Click();
    void EcoInterno1Click();
    void AtivaCartoMCR1Click();
    void LerCarto1Click();
    void LerCarto2Click();
    void AtivarPIN1Click();
    void TstRulvan321Click();
    void DLL1Click();
    void Sobre1Click();

    // The minimum size a user may drag the window to: three quarters of the screen, outer.
    QSize minimumTrackingSize() const;

protected:
    void FormCreate();
    void FormShow() override;
    void FormResize() override;
    void FrameKnown() override { applyMinimumSize(); }
    void FormClose(TCloseAction &action) override;
    void Timer1Timer();
    void ShowHint();

    bool event(QEvent *event) override;
    void WndProc(TMessage &message) override;

private:
    void showDeviceNote(const QString &note, bool failure, bool fromLink);
    void buildMenu();
    void placeBoard();
    void setPanelWidths();
    void applyMinimumSize();

    // DeviceBoard
    void setIndicatorColor(velko::Indicator which, uint32_t rgb) override;
    void setIndicatorCaption(velko::Indicator which, std::string_view caption) override;
    void setCommandCaption(velko::Command command, std::string_view caption) override;
    void setCommandChecked(velko::Command command, bool checked) override;
    void setCommandEnabled(velko::Command command, bool enabled) override;
    void showResetMessage() override;
    void setDeviceFault(std::string_view note) override;

    std::unique_ptr<Ui::FrmVelko> ui;
    std::shared_ptr<velko::DeviceState> m_state;
    QHash<QString, QAction *> m_actions;
    QLabel *m_panel[2] = {nullptr, nullptr};
    int m_panelWidth[2] = {50, 50};
    // The last word on the device, shown while no hint is.
    QString m_deviceNote;
    bool m_noteIsFailure = false; // drawn in red
    bool m_noteFromLink = false;  // the link's news: a call that succeeds leaves it
    UINT MsgLink = 0;
};

extern TFrmVelko *FrmVelko;
