// The program's windows with the real device library and a real virtual VELKOPAD process on
// a socket of the test's own, driven through the device's control connection as a
// technician drives its panel.
#pragma once

#include "ModalHelpers.h"
#include "TApplication.h"
#include "TstMain.h"
#include "VelkoPadControl.h"
#include "VelkoWin.h"

#include <QAction>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

class ProgramWithDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("velkopad.sock")).toStdString();
        qputenv("VELKO_SOCKET", QByteArray::fromStdString(path));
        device.setProgram(QStringLiteral(VELKOPAD_PROGRAM));
        device.setArguments(
            {QStringLiteral("--hidden"), QStringLiteral("--socket"), QString::fromStdString(path)});
        device.setProcessChannelMode(QProcess::ForwardedChannels);
        device.start();
        ASSERT_TRUE(device.waitForStarted(5000));
        ASSERT_TRUE(control.connect(path, 5000));
        // The main window's start opens the library and enables the keyboard.
        TApplication::instance()->CreateForm(FrmVelko);
        main.reset(FrmVelko);
        ASSERT_TRUE(deviceShows({{"hosts", "1"}, {"kbd", "1"}}));
    }

    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != main.get() && qobject_cast<TForm *>(w))
                delete w;
        main.reset();
        FrmVelko = nullptr;
        CloseVelko();
        control.disconnect();
        device.kill();
        device.waitForFinished(5000);
    }

    // Polls the device's state until every field has its value.
    bool deviceShows(const VelkoPadControl::State &fields)
    {
        return control.waitFor([&](const VelkoPadControl::State &s) {
            for (const auto &[key, value] : fields) {
                const auto it = s.find(key);
                if (it == s.end() || it->second != value)
                    return false;
            }
            return true;
        });
    }

    // Opens a window from the menu command named and runs inside while it shows modally.
    template <typename Window>
    bool whileModal(const char *command, const std::function<void(Window *)> &inside)
    {
        return ::whileModal<Window>(main->action(command), inside);
    }

    QTemporaryDir dir;
    std::string path;
    QProcess device;
    VelkoPadControl control;
    std::unique_ptr<TFrmVelko> main;
};
