// What the two card reading windows share: a read-only memo for the card text, the
// "&Retorna" button, and the window procedure that answers the card message by fetching the
// card with the window's library function and showing it while the card reader is on. The
// device state it is made with says whether the reader is on; the window stays, hidden, when
// its showing ends and may outlive that state, which then counts as the reader off.
#pragma once

#include "TForm.h"

#include <cstdint>
#include <memory>

namespace velko {
class DeviceState;
}

class QPushButton;
class TMemo;

class TCardWindow : public TForm
{
    Q_OBJECT

public:
    using FetchFunction = int32_t (*)(char *buffer);

    struct Design
    {
        const char *formName;
        const char *caption;
        int width;
        int height;
        FetchFunction fetch;
    };

    TCardWindow(const Design &design, std::weak_ptr<velko::DeviceState> device);

    TMemo *Memo1 = nullptr;
    QPushButton *Button2 = nullptr;
    UINT MsgMCR = 0;

    // The text a card buffer holds: at most 399 characters even when the library fills all
    // 400 bytes without a NUL.
    static QString cardText(const char *buffer);

protected:
    void FormCreate();
    void Button2Click();
    void WndProc(TMessage &message) override;
    void FormResize() override;

private:
    FetchFunction m_fetch;
    std::weak_ptr<velko::DeviceState> m_device;
};
