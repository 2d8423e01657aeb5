#pragma once
// What the command-line tests of velkopad-ctl and the virtual device share: a finished
// program's status and output, and the environment of a CI job with no display.

#include <QLatin1String>
#include <QProcessEnvironment>

#include <string>

struct CtlRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// No X, no Wayland, no platform chosen, no device named.
inline QProcessEnvironment headless()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VELKO_SOCKET"})
        env.remove(QLatin1String(name));
    return env;
}
