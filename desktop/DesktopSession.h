#pragma once
// What the tool and the virtual VELKOPAD settle about the desktop session before their
// application object exists: the Qt platform they run on, and a start-up notice of Qt's that
// says nothing to their users.
#include <QByteArray>

namespace desktop {

// The parts of a process's start that decide its platform.
struct Session
{
    QByteArray qpaPlatform;        // QT_QPA_PLATFORM
    QByteArray display;            // DISPLAY: an X server (Xwayland in a Wayland session)
    QByteArray waylandDisplay;     // WAYLAND_DISPLAY
    QByteArray sessionType;        // XDG_SESSION_TYPE
    bool platformArgument = false; // -platform on the command line

    static Session current(int argc, const char *const *argv);
};

// The Qt platform to ask for, or empty to leave Qt's own choice. The programs place their
// windows and keep the device beside the tool, which a Wayland client cannot do: in a Wayland
// session that has an X display (Xwayland) they run as X clients. With a Wayland display and
// no X display they run as Wayland clients (Qt would otherwise try X first where the session
// type is not said, and stop). A platform the user chose is kept.
QByteArray platformFor(const Session &session);

// Sets QT_QPA_PLATFORM from platformFor(the running process); the virtual VELKOPAD the tool
// starts inherits it.
void choosePlatform(int argc, char **argv);

// Started outside a login session (as root on a console, in a container) there is no runtime
// folder: Qt then makes a private one of its own and says so at every start. The programs need
// none of it (the device's socket folder is their own), so that notice is not shown; Qt's
// warnings about a runtime folder that is unsafe still are.
void hideRuntimeFolderNotice();

} // namespace desktop
