// The program's main window, made and shown as the program makes it, with the real device
// library and a virtual VELKOPAD on a socket of the test's own. Header only, as
// VirtualDevice.h.
#pragma once

#include "MainWindowUnderTest.h"
#include "ModalHelpers.h"
#include "VirtualDevice.h"

#include <QAction>

#include <functional>

class ProgramWithDevice : public WithVirtualDevice
{
protected:
    void SetUp() override
    {
        useSocket();
        startDevice();
        openProgram();
        // The main window's start opens the library and enables the keyboard.
        ASSERT_TRUE(deviceShows({{"hosts", "1"}, {"kbd", "1"}}));
    }

    void TearDown() override
    {
        closeProgram();
        WithVirtualDevice::TearDown();
    }

    void openProgram()
    {
        window.make();
        window->show();
    }

    // The main window goes, and every other form the test left behind before it.
    void closeProgram() { window.close(); }

    // Triggers a command of the main menu, as a click on it does.
    void click(const char *name)
    {
        QAction *action = window.action(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }

    // Opens a window from the menu command named and runs inside while it shows modally.
    template <typename Window>
    bool whileModal(const char *command, const std::function<void(Window *)> &inside)
    {
        return ::whileModal<Window>(window.action(command), inside);
    }

    MainWindowUnderTest window;
};
