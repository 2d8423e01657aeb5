// Modal showing in tests (header only, so programs without the test main can use it too).
#pragma once

#include "TForm.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// Opens a window from the menu command and runs inside while its modal showing lasts. The
// window is closed afterwards if inside did not end the showing, and any other form showing
// modally is closed too, so a failure cannot hang the run; returns whether inside ended it.
template <typename Window>
bool whileModal(QAction *command, const std::function<void(Window *)> &inside)
{
    bool ran = false;
    bool endedInside = false;
    QTimer::singleShot(0, [&] {
        ran = true;
        auto *w = qobject_cast<Window *>(QApplication::activeModalWidget());
        if (!w) {
            ADD_FAILURE() << "no modal window of the expected kind";
            if (auto *other = qobject_cast<TForm *>(QApplication::activeModalWidget()))
                other->Close();
            return;
        }
        inside(w);
        endedInside = w->ModalResult() != mrNone;
        if (!endedInside)
            w->Close();
    });
    command->trigger();
    EXPECT_TRUE(ran);
    return endedInside;
}
