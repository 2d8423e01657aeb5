/*
 * Prepares a Qt program's surroundings on a Unix desktop: platform plugin, message output,
 * character set and Qt's own translations. choosePlatform and chooseUtf8Characters work through
 * environment variables, so they must run before the application object is made.
 * explainPlatformFailure goes before that point and platformMade after it, and the messages logged
 * in between wait in held. loadQtTranslations needs the finished application.
 */
#include "DesktopSession.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QList>
#include <QLocale>
#include <QMutex>
#include <QString>
#include <QTranslator>
#include <QtGlobal>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <langinfo.h>

namespace desktop {

namespace {

// The handlers that were installed before the two below, which pass on to them what they do not
// swallow.
QtMessageHandler qtMessageHandler = nullptr;
QtMessageHandler beforePlatformFailure = nullptr;
const char *failingProgram = "";
// Qt's words while it makes its platform, held until it has one: a failure says the program's
// line alone, not Qt's English ones before it.
struct Held
{
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<Held> held; // under heldMutex, with holding: Qt may log from a thread of its own
bool holding = false;
QBasicMutex heldMutex;

void platformFailure(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Recognised by Qt's own wording; a fatal message with other text goes to the earlier handler.
    if (type == QtFatalMsg && text.contains(QLatin1String("no Qt platform plugin could be"))) {
        const QByteArray line = desktop::noDisplayLine(failingProgram);
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
        std::fflush(stderr);
        // Ends at once with status 1, before Qt can abort on the fatal message. No destructors or
        // exit handlers run, hence the explicit flush, and the held messages are dropped.
        std::_Exit(1);
    }
    // Fatal messages are never held, since the program would end before platformMade could replay
    // them.
    if (type != QtFatalMsg) {
        const QMutexLocker lock(&heldMutex);
        if (holding) {
            // Category and text are copied because the message context lasts only for this call.
            held.append(
                {type, context.category ? QByteArray(context.category) : QByteArray(), text});
            return;
        }
    }
    if (beforePlatformFailure)
        beforePlatformFailure(type, context, text);
}

void withoutRuntimeFolderNotice(QtMsgType type, const QMessageLogContext &context,
                                const QString &text)
{
    if (type == QtWarningMsg &&
        text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    qtMessageHandler(type, context, text);
}

bool isUtf8(const char *codeset)
{
    return qstricmp(codeset, "UTF-8") == 0 || qstricmp(codeset, "utf8") == 0;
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
        if (std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0)
            session.displayArgument = true;
    }
    return session;
}

// Returns empty to leave the choice to Qt. A platform the user named wins; otherwise a Wayland
// session with DISPLAY set gets xcb, and one with only WAYLAND_DISPLAY gets wayland.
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

// A named platform is enough even without a screen, as some Qt platforms, such as offscreen, need
// none.
bool hasDisplay(const Session &session)
{
    return !session.qpaPlatform.isEmpty() || session.platformArgument || session.displayArgument ||
           !session.display.isEmpty() || !session.waylandDisplay.isEmpty();
}

QByteArray noDisplayLine(const char *program)
{
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    QByteArray which;
    // A DISPLAY that is set but led here could not be opened, so the line names it; it comes
    // before Wayland, as in platformFor.
    if (!display.isEmpty())
        which = "não abriu a tela " + display;
    else if (!wayland.isEmpty())
        which = "não abriu a tela Wayland " + wayland;
    else
        which = "precisa de uma tela gráfica (DISPLAY ou WAYLAND_DISPLAY) e não há nenhuma";
    return QByteArray(program) + ": " + which +
           "; numa máquina sem monitor, inicie-o com uma tela virtual: scripts/run.sh --xvfb\n";
}

void explainPlatformFailure(const char *program)
{
    // Keeps the pointer, not a copy, so program must stay valid as long as the handler may run.
    failingProgram = program;
    holding = true;
    beforePlatformFailure = qInstallMessageHandler(platformFailure);
}

void platformMade()
{
    QList<Held> words;
    {
        const QMutexLocker lock(&heldMutex);
        // Cleared before the replay, or platformFailure would queue the messages again. The replay
        // runs outside the lock because platformFailure takes the same non-recursive mutex.
        holding = false;
        words = std::exchange(held, {});
    }
    for (const Held &w : words) {
        QMessageLogContext context(nullptr, 0, nullptr, w.category.constData());
        platformFailure(w.type, context, w.text);
    }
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

// Returns the locale chosen, or empty when the environment was left as it was: already UTF-8, not
// a usable locale, or no candidate installed.
QByteArray chooseUtf8Characters()
{
    // The locale as the environment names it, which is what Qt will set.
    if (!std::setlocale(LC_ALL, ""))
        return {};
    if (isUtf8(nl_langinfo(CODESET)))
        return {};
    // "pt_BR.ISO-8859-1" and "de_DE@euro" become "pt_BR.UTF-8" and "de_DE.UTF-8".
    QByteArray locale = std::setlocale(LC_CTYPE, nullptr);
    if (const qsizetype cut = locale.indexOf('.'); cut != -1)
        locale.truncate(cut);
    if (const qsizetype cut = locale.indexOf('@'); cut != -1)
        locale.truncate(cut);
    QByteArray chosen;
    for (const QByteArray &candidate :
         {locale + ".UTF-8", QByteArray("C.UTF-8"), QByteArray("C.utf8")}) {
        // Both tests are needed: the locale must exist here and must really use UTF-8.
        if (std::setlocale(LC_CTYPE, candidate.constData()) && isUtf8(nl_langinfo(CODESET))) {
            chosen = candidate;
            break;
        }
    }
    if (chosen.isEmpty())
        return {};
    // LC_ALL overrides LC_CTYPE, so it has to go. Its value is first copied to the other
    // categories, which keep the language and formats it gave them.
    const QByteArray all = qgetenv("LC_ALL");
    if (!all.isEmpty()) {
        for (const char *category :
             {"LC_COLLATE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_ADDRESS",
              "LC_IDENTIFICATION", "LC_MEASUREMENT", "LC_NAME", "LC_PAPER", "LC_TELEPHONE"})
            qputenv(category, all);
        qunsetenv("LC_ALL");
    }
    qputenv("LC_CTYPE", chosen);
    return chosen;
}

QString loadQtTranslations(QCoreApplication &app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(&app);
    // Tries the user's locale first, then Brazilian Portuguese. The application owns an installed
    // translator; one that loaded nothing is deleted here, and the path returned is empty.
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
        translator->load(QStringLiteral("qtbase_pt_BR"), folder)) {
        QCoreApplication::installTranslator(translator);
        return translator->filePath();
    }
    delete translator;
    return {};
}

} // namespace desktop
