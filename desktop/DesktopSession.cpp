#include "DesktopSession.h"

#include <QString>
#include <QtGlobal>

#include <cstring>

namespace desktop {

namespace {

QtMessageHandler qtMessageHandler = nullptr;

void withoutRuntimeFolderNotice(QtMsgType type, const QMessageLogContext &context,
                                const QString &text)
{
    if (type == QtWarningMsg &&
        text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    qtMessageHandler(type, context, text);
}

} // namespace

Session Session::current(int argc, const char *const *argv)
{
    Session session;
    session.qpaPlatform = qgetenv("QT_QPA_PLATFORM");
    session.display = qgetenv("DISPLAY");
    session.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    session.sessionType = qgetenv("XDG_SESSION_TYPE");
    // Qt reads "-platform NAME" and "--platform NAME" alike.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            session.platformArgument = true;
    }
    return session;
}

QByteArray platformFor(const Session &session)
{
    if (!session.qpaPlatform.isEmpty() || session.platformArgument)
        return {};
    const bool wayland = !session.waylandDisplay.isEmpty() || session.sessionType == "wayland";
    if (!wayland)
        return {};
    if (!session.display.isEmpty())
        return QByteArrayLiteral("xcb");
    if (!session.waylandDisplay.isEmpty())
        return QByteArrayLiteral("wayland");
    return {};
}

void choosePlatform(int argc, char **argv)
{
    const QByteArray platform = platformFor(Session::current(argc, argv));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

void hideRuntimeFolderNotice()
{
    qtMessageHandler = qInstallMessageHandler(withoutRuntimeFolderNotice);
}

} // namespace desktop
