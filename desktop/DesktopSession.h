#pragma once
// What the tool and the virtual VELKOPAD settle about the desktop session at start: before
// their application object exists, the Qt platform they run on, the character set of their
// locale, and a start-up notice of Qt's that says nothing to their users; once it exists, the
// language of Qt's own texts.
#include <QByteArray>

class QCoreApplication;

namespace desktop {

// The parts of a process's start that decide its platform.
struct Session
{
    QByteArray qpaPlatform;        // QT_QPA_PLATFORM
    QByteArray display;            // DISPLAY: an X server (Xwayland in a Wayland session)
    QByteArray waylandDisplay;     // WAYLAND_DISPLAY
    QByteArray sessionType;        // XDG_SESSION_TYPE
    bool platformArgument = false; // -platform on the command line
    bool displayArgument = false;  // -display on the command line (an X server)

    static Session current(int argc, const char *const *argv);
};

// The Qt platform to ask for, or empty to leave Qt's own choice. The programs place their
// windows and keep the device beside the tool, which a Wayland client cannot do: in a Wayland
// session that has an X display (Xwayland) they run as X clients. With a Wayland display and
// no X display they run as Wayland clients (Qt would otherwise try X first where the session
// type is not said, and stop). A platform the user chose is kept.
QByteArray platformFor(const Session &session);

// Whether the session gives the program a display to open: an X or Wayland display, or a
// platform the user chose (offscreen needs none; one chosen wrongly is Qt's to refuse). False
// when Qt would find nothing to show windows on and stop.
bool hasDisplay(const Session &session);

// The one line a program says when it cannot have its display, in Portuguese, and how to run it
// on a machine with no monitor. From explainPlatformFailure on, Qt's words are held back until
// platformMade (called once the application object exists) lets them out; should Qt give up on
// its platform meanwhile, the program says this line alone, in place of Qt's English lines and
// its advice to reinstall, and exits with 1.
QByteArray noDisplayLine(const char *program);
void explainPlatformFailure(const char *program);
void platformMade();

// Sets QT_QPA_PLATFORM from platformFor(the running process); the virtual VELKOPAD the tool
// starts inherits it.
void choosePlatform(int argc, char **argv);

// Started outside a login session (as root on a console, in a container) there is no runtime
// folder: Qt then makes a private one of its own and says so at every start. The programs need
// none of it (the device's socket folder is their own), so that notice is not shown; Qt's
// warnings about a runtime folder that is unsafe still are.
void hideRuntimeFolderNotice();

// Qt works in UTF-8: where the locale's character set is another (on a system where no locale
// is set, "C" in ASCII), Qt switches LC_CTYPE to a UTF-8 locale itself and, from Qt 6.8 on,
// says so in four lines at every start. The programs make that choice first, in the
// environment Qt reads (and the virtual VELKOPAD the tool starts inherits): LC_CTYPE becomes
// the same locale in UTF-8, or C.UTF-8 where that one is missing. The language, and how
// numbers, dates and messages are written, stay the user's (an LC_ALL is spread over the other
// categories, since it would override LC_CTYPE). Returns the LC_CTYPE chosen, or empty when
// the locale is UTF-8 already or the environment names a locale the system lacks (Qt then
// tells the user, as it should).
QByteArray chooseUtf8Characters();

// Qt's own texts (its dialogs' buttons, the text boxes' context menus, the command line's
// help) in the user's language, and in Portuguese (Brazil) where Qt has none for it; call with
// the application object made. Returns the translation file loaded, or empty when none was
// found (the package qt6-translations-l10n is missing).
QString loadQtTranslations(QCoreApplication &app);

} // namespace desktop
