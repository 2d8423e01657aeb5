// The program's main window with the real libVelkoWin.so and a real virtual VELKOPAD process
// on a private socket, for the soak and fault tests; plus what they measure: resident memory
// and how long the user-interface thread goes without running its event loop.
#pragma once

#include "TApplication.h"
#include "TestMain.h"
#include "TstMain.h"
#include "VelkoPadControl.h"
#include "VelkoWin.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define VELKO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKO_UNDER_ASAN 1
#endif
#endif
#ifndef VELKO_UNDER_ASAN
#define VELKO_UNDER_ASAN 0
#endif

// AddressSanitizer keeps freed memory in quarantine and pads every block: resident memory says
// nothing about the program then, and everything runs a few times slower.
inline constexpr bool UnderAsan = VELKO_UNDER_ASAN != 0;

// Resident memory of this process in KiB, from /proc.
inline long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Peak resident memory of this process in KiB (VmHWM), and a way to start it afresh from the
// present figure.
inline long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

inline bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The longest time the event loop went without running a 5 ms timer: how long the program
// would have kept a user waiting.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    qint64 longestMs() const { return std::max(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

class ProgramWithDevice : public testing::Test
{
protected:
    void SetUp() override
    {
        useSocket();
        startDevice();
        openProgram();
        ASSERT_TRUE(control.waitFor([](const auto &s) { return s.at("hosts") == "1"; }));
    }

    void useSocket()
    {
        ASSERT_TRUE(dir.isValid());
        socket = dir.filePath(QStringLiteral("velkopad.sock")).toStdString();
        qputenv("VELKO_SOCKET", QByteArray::fromStdString(socket));
    }

    // The main window, created as the program creates it: its start opens the library.
    void openProgram()
    {
        TApplication::instance()->CreateForm(FrmVelko);
        window.reset(FrmVelko);
        window->show();
    }

    void TearDown() override
    {
        window.reset();
        CloseVelko();
        stopDevice();
    }

    void startDevice()
    {
        device.setProgram(QStringLiteral(VELKOPAD_PROGRAM));
        device.setArguments({QStringLiteral("--hidden"), QStringLiteral("--socket"),
                             QString::fromStdString(socket)});
        device.start();
        ASSERT_TRUE(device.waitForStarted(5000));
        ASSERT_TRUE(control.connect(socket, 10000));
    }

    void stopDevice()
    {
        control.disconnect();
        if (device.state() != QProcess::NotRunning) {
            device.kill();
            device.waitForFinished(5000);
        }
    }

    // Triggers a command of the main menu, as a click on it does.
    void click(const char *name)
    {
        QAction *action = window->action(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }

    QTemporaryDir dir;
    std::string socket;
    QProcess device;
    VelkoPadControl control;
    std::unique_ptr<TFrmVelko> window;
};
