// A window message as a Qt event: what PostMessageA queues for a window. The form layer hands
// it to the form's window procedure.
#pragma once

#include "WinApi.h"

#include <QEvent>

#include <memory>

class WINAPI_EXPORT WinMessageEvent : public QEvent
{
public:
    WinMessageEvent(UINT msg, WPARAM wParam, LPARAM lParam);

    static QEvent::Type eventType();

    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    // Shared by every copy of one post that asked to know when it was taken
    // (WinApiPostMessageNotify); the last copy to go releases it.
    std::shared_ptr<void> receipt;
};
