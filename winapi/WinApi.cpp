#include "WinApi.h"
#include "Cp1252.h"
#include "HelpViewer.h"
#include "WinApiHooks.h"
#include "WinMessage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <private/qguiapplication_p.h>
#include <qpa/qwindowsysteminterface.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace {

QMutex hookMutex;
winapi::WinHelpHook winHelpHook;
winapi::ShellExecuteHook shellExecuteHook;

QByteArray toAnsi(const QString &text)
{
    return QByteArray::fromStdString(velko::cp1252Encode(std::u16string_view(
        reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size()))));
}

QString fromAnsi(const char *text)
{
    const std::u16string wide = velko::cp1252Decode(text);
    return QString(reinterpret_cast<const QChar *>(wide.data()),
                   static_cast<qsizetype>(wide.size()));
}

// True when hWnd is one of the program's live widgets. GUI thread only.
QWidget *liveWidget(HWND hWnd)
{
    if (!hWnd || hWnd == HWND_BROADCAST)
        return nullptr;
    const auto all = QApplication::allWidgets();
    for (QWidget *w : all) {
        if (static_cast<void *>(w) == hWnd)
            return w;
    }
    return nullptr;
}

// Posting from a device thread must not meet an application object being destroyed: the
// application's destructor closes the gate (a post routine runs at its start) under the same
// lock the posting holds.
QMutex appGate;
bool appAccepting = false;
// Whether the application has windows at all (a QGuiApplication or a QApplication): a
// QCoreApplication, a service or a console program, has nothing a key could go to.
bool appHasWindows = false;

void closeAppGate()
{
    QMutexLocker lock(&appGate);
    appAccepting = false;
    appHasWindows = false;
}

void openAppGate()
{
    QMutexLocker lock(&appGate);
    appAccepting = true;
    // Set before the application's constructor gets here, and cleared only after the gate
    // has closed again.
    appHasWindows = QGuiApplicationPrivate::instance() != nullptr;
    qAddPostRoutine(closeAppGate);
}

// appGate held.
bool postToApp(std::function<void()> fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !appAccepting)
        return false;
    return QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void runOnGuiThread(std::function<void()> fn)
{
    QMutexLocker lock(&appGate);
    postToApp(std::move(fn));
}

// Keys handed to the GUI thread that it has not dealt with yet, and the keys dropped because
// WINAPI_MAX_PENDING_KEYS were waiting: a program whose GUI thread stalls under a flood of
// keys holds a bounded queue, not every key.
std::atomic<int> pendingKeys{0};
std::atomic<unsigned long> droppedKeys{0};

// The window that last had the keyboard focus: X11 without a window manager may report none
// while the technician works on the virtual device's panel.
QPointer<QWindow> lastFocusWindow;
bool focusTracked = false;

// A time format without its time zone: the "t" fields outside quoted text go, and so do
// brackets and spaces left around nothing.
QString withoutTimeZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (const QChar ch : format) {
        if (ch == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && ch == QLatin1Char('t'))
            continue;
        out += ch;
    }
    static const QRegularExpression emptyBrackets(QStringLiteral("\\(\\s*\\)|\\[\\s*\\]"));
    out.remove(emptyBrackets);
    return out.simplified();
}

// The window a key goes to; GUI thread of a QGuiApplication or a QApplication only.
QWindow *keyTarget()
{
    const bool widgets = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
    if (!focusTracked) {
        focusTracked = true;
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow *w) {
            if (w)
                lastFocusWindow = w;
        });
    }
    if (QWindow *w = QGuiApplication::focusWindow())
        return w;
    if (widgets) {
        if (QWidget *modal = QApplication::activeModalWidget())
            return modal->windowHandle();
    } else if (QWindow *modal = QGuiApplication::modalWindow()) {
        return modal;
    }
    if (lastFocusWindow && lastFocusWindow->isVisible())
        return lastFocusWindow;
    if (widgets) {
        if (QWidget *active = QApplication::activeWindow())
            return active->windowHandle();
    }
    return nullptr;
}

int qtKeyFor(WORD vk, QChar ch)
{
    switch (vk) {
    case VK_BACK:
        return Qt::Key_Backspace;
    case VK_TAB:
        return Qt::Key_Tab;
    case VK_RETURN:
        return Qt::Key_Return;
    case VK_ESCAPE:
        return Qt::Key_Escape;
    default:
        break;
    }
    if (ch.isNull())
        return Qt::Key_unknown;
    if (ch.isLetter())
        return ch.toUpper().unicode();
    return ch.unicode();
}

QString textFor(WORD vk, QChar ch)
{
    if (!ch.isNull())
        return QString(ch);
    switch (vk) {
    case VK_BACK:
        return QStringLiteral("\b");
    case VK_TAB:
        return QStringLiteral("\t");
    case VK_RETURN:
        return QStringLiteral("\r");
    case VK_ESCAPE:
        return QString(QChar(0x1b));
    default:
        return {};
    }
}

// Names and addresses in a message box are shown as they are, never as markup.
void showError(QWidget *owner, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The page that shows a help file: "name.hlp" is shown from "name.html", and "name.html" is
// itself; both are looked up in the help folders only. Any other name, and anything else in
// or beside the program's folder, is no help file.
QString helpPageFor(const QString &name)
{
    QString html;
    if (name.endsWith(QLatin1String(".hlp"), Qt::CaseInsensitive))
        html = name.left(name.size() - 4) + QLatin1String(".html");
    else if (name.endsWith(QLatin1String(".html"), Qt::CaseInsensitive))
        html = name;
    if (html.size() <= 5)
        return {};
    for (const QString &dir : winapi::helpSearchPath()) {
        // The file as it really is, and in the folder as it really is: a link in the help
        // folder that points out of it is no help file.
        const QFileInfo file(QDir(dir), html);
        const QString real = file.canonicalFilePath();
        const QString folder = QFileInfo(dir).canonicalFilePath();
        if (file.isFile() && !real.isEmpty() && !folder.isEmpty() &&
            QFileInfo(real).absolutePath() == folder)
            return file.absoluteFilePath();
    }
    return {};
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(openAppGate)

WinMessageEvent::WinMessageEvent(UINT m, WPARAM w, LPARAM l)
    : QEvent(eventType()), msg(m), wParam(w), lParam(l)
{
}

QEvent::Type WinMessageEvent::eventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

extern "C" {

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, const char *lpMultiByteStr, int cbMultiByte,
                        WCHAR *lpWideCharStr, int cchWideChar)
{
    if (CodePage != CP_WINDOWS_1252 || dwFlags != 0 || !lpMultiByteStr || cbMultiByte == 0 ||
        cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar > 0 && !lpWideCharStr))
        return 0;
    const std::size_t length =
        cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
    if (length > static_cast<std::size_t>(INT_MAX))
        return 0;
    const int needed = static_cast<int>(length);
    if (cchWideChar == 0)
        return needed;
    if (needed > cchWideChar)
        return 0;
    for (std::size_t i = 0; i < length; ++i)
        lpWideCharStr[i] = velko::cp1252ToUnicode(static_cast<unsigned char>(lpMultiByteStr[i]));
    return needed;
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, const WCHAR *lpWideCharStr, int cchWideChar,
                        char *lpMultiByteStr, int cbMultiByte, const char *lpDefaultChar,
                        BOOL *lpUsedDefaultChar)
{
    if (CodePage != CP_WINDOWS_1252 || dwFlags != 0 || !lpWideCharStr || cchWideChar == 0 ||
        cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && !lpMultiByteStr))
        return 0;
    std::size_t length = 0;
    if (cchWideChar == -1) {
        while (lpWideCharStr[length])
            ++length;
        ++length; // the NUL is converted too
    } else {
        length = static_cast<std::size_t>(cchWideChar);
    }
    bool usedDefault = false;
    const std::string bytes = velko::cp1252Encode(
        std::u16string_view(reinterpret_cast<const char16_t *>(lpWideCharStr), length),
        lpDefaultChar ? *lpDefaultChar : velko::Cp1252DefaultChar, &usedDefault);
    if (lpUsedDefaultChar)
        *lpUsedDefaultChar = usedDefault ? 1 : 0;
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return 0;
    const int needed = static_cast<int>(bytes.size());
    if (cbMultiByte == 0)
        return needed;
    if (needed > cbMultiByte)
        return 0;
    std::memcpy(lpMultiByteStr, bytes.data(), bytes.size());
    return needed;
}

int GetSystemMetrics(int nIndex)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const QRect g = screen->geometry();
    switch (nIndex) {
    case SM_CXSCREEN:
        return g.width();
    case SM_CYSCREEN:
        return g.height();
    default:
        return 0;
    }
}

void GetLocalTime(SYSTEMTIME *st)
{
    if (!st)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    st->wYear = static_cast<WORD>(d.year());
    st->wMonth = static_cast<WORD>(d.month());
    st->wDayOfWeek = static_cast<WORD>(d.dayOfWeek() % 7);
    st->wDay = static_cast<WORD>(d.day());
    st->wHour = static_cast<WORD>(t.hour());
    st->wMinute = static_cast<WORD>(t.minute());
    st->wSecond = static_cast<WORD>(t.second());
    st->wMilliseconds = static_cast<WORD>(t.msec());
}

int GetTimeFormatA(LCID, DWORD, const SYSTEMTIME *lpTime, const char *lpFormat, char *lpTimeStr,
                   int cchTime)
{
    if (cchTime < 0 || (cchTime > 0 && !lpTimeStr))
        return 0;
    SYSTEMTIME now;
    if (!lpTime) {
        GetLocalTime(&now);
        lpTime = &now;
    }
    const QTime time(lpTime->wHour, lpTime->wMinute, lpTime->wSecond);
    if (!time.isValid()) {
        if (cchTime > 0)
            lpTimeStr[0] = '\0';
        return 0;
    }
    QString format;
    if (lpFormat) {
        format = fromAnsi(lpFormat);
    } else {
        // The locale's long time format without its time zone, as the system's default.
        format = withoutTimeZone(QLocale::system().timeFormat(QLocale::LongFormat));
    }
    const QByteArray text = toAnsi(QLocale::system().toString(time, format));
    const int needed = static_cast<int>(text.size()) + 1;
    if (cchTime == 0)
        return needed;
    if (needed > cchTime) {
        lpTimeStr[0] = '\0';
        return 0;
    }
    std::memcpy(lpTimeStr, text.constData(), static_cast<size_t>(text.size()));
    lpTimeStr[text.size()] = '\0';
    return needed;
}

UINT RegisterWindowMessageA(const char *lpString)
{
    static QMutex mutex;
    static QHash<QByteArray, UINT> ids;
    static UINT next = 0xC000;
    if (!lpString || !*lpString)
        return 0;
    const QByteArray key = QByteArray(lpString).toLower();
    QMutexLocker lock(&mutex);
    auto it = ids.constFind(key);
    if (it != ids.constEnd())
        return it.value();
    if (next > 0xFFFF)
        return 0;
    const UINT id = next++;
    ids.insert(key, id);
    return id;
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return WinApiPostMessageNotify(hWnd, Msg, wParam, lParam, nullptr, nullptr);
}

BOOL WinApiPostMessageNotify(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam,
                             void (*taken)(void *context), void *context)
{
    if (!QCoreApplication::instance() || !hWnd)
        return 0;
    // The receipt goes with the posting and with every copy of the message; whatever ends
    // last (a copy delivered or discarded, or the posting itself when no window was found or
    // the application was ending) calls taken.
    std::shared_ptr<void> receipt;
    if (taken)
        receipt = std::shared_ptr<void>(context, taken);
    // Widgets may only be looked at on the GUI thread: the lookup runs there.
    runOnGuiThread([hWnd, Msg, wParam, lParam, receipt = std::move(receipt)] {
        // Only a QApplication has widgets, the windows messages go to.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        const auto post = [&](QWidget *w) {
            auto *event = new WinMessageEvent(Msg, wParam, lParam);
            event->receipt = receipt;
            QCoreApplication::postEvent(w, event);
        };
        if (hWnd == HWND_BROADCAST) {
            const auto tops = QApplication::topLevelWidgets();
            for (QWidget *w : tops)
                post(w);
        } else if (QWidget *w = liveWidget(hWnd)) {
            post(w);
        }
    });
    return 1;
}

BOOL WinApiSendKey(WORD virtualKey, WORD character)
{
    QMutexLocker lock(&appGate);
    if (!appAccepting || !appHasWindows)
        return 0;
    if (pendingKeys.fetch_add(1) >= WINAPI_MAX_PENDING_KEYS) {
        pendingKeys.fetch_sub(1);
        droppedKeys.fetch_add(1);
        return 0;
    }
    // The key leaves the queue when its delivery has run, or is discarded with the event.
    const std::shared_ptr<void> queued(&pendingKeys, [](void *) { pendingKeys.fetch_sub(1); });
    return postToApp([virtualKey, character, queued] {
        // The press may close or destroy the window before the release.
        QPointer<QWindow> target = keyTarget();
        if (!target)
            return;
        const QChar ch(character);
        const int key = qtKeyFor(virtualKey, ch);
        const QString text = textFor(virtualKey, ch);
        Qt::KeyboardModifiers mods = Qt::NoModifier;
        if (ch.isLetter() && ch.isUpper())
            mods |= Qt::ShiftModifier;
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            target, QEvent::KeyPress, key, mods, text);
        if (target)
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
                target, QEvent::KeyRelease, key, mods, text);
    });
}

unsigned long WinApiDroppedKeys()
{
    return droppedKeys.load();
}

BOOL WinHelpA(HWND hWndMain, const char *lpszHelp, UINT uCommand, ULONG_PTR dwData)
{
    {
        QMutexLocker lock(&hookMutex);
        if (winHelpHook)
            return winHelpHook(hWndMain, lpszHelp, uCommand, dwData);
    }
    if (!lpszHelp || !*lpszHelp || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return 0;
    QWidget *owner = liveWidget(hWndMain);
    // A path part, a Windows one included, is ignored: only the help folders are looked in.
    const QString name =
        QFileInfo(fromAnsi(lpszHelp).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    const QString page = helpPageFor(name);
    if (page.isEmpty()) {
        showError(owner, QStringLiteral("O arquivo de ajuda \"%1\" não foi encontrado.").arg(name));
        return 0;
    }
    if (HelpViewer::showPage(owner, page))
        return 1;
    showError(owner, QStringLiteral("Não foi possível mostrar a ajuda \"%1\".").arg(page));
    return 0;
}

HINSTANCE ShellExecuteA(HWND hwnd, const char *lpOperation, const char *lpFile,
                        const char *lpParameters, const char *lpDirectory, int nShowCmd)
{
    {
        QMutexLocker lock(&hookMutex);
        if (shellExecuteHook)
            return shellExecuteHook(hwnd, lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd);
    }
    QWidget *owner = liveWidget(hwnd);
    const QString file = lpFile ? fromAnsi(lpFile) : QString();
    const QUrl url(file, QUrl::StrictMode);
    const bool isOpen = !lpOperation || qstricmp(lpOperation, "open") == 0;
    const bool isWeb =
        url.isValid() && !url.host().isEmpty() &&
        (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    // Only web addresses are opened: this program has nothing else to hand to the desktop.
    if (isOpen && isWeb && QDesktopServices::openUrl(url))
        return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
    showError(owner, QStringLiteral("Não foi possível abrir \"%1\".").arg(file));
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(2)); // SE_ERR_FNF
}

} // extern "C"

namespace winapi {

void setWinHelpHook(WinHelpHook hook)
{
    QMutexLocker lock(&hookMutex);
    winHelpHook = std::move(hook);
}

void setShellExecuteHook(ShellExecuteHook hook)
{
    QMutexLocker lock(&hookMutex);
    shellExecuteHook = std::move(hook);
}

QStringList helpSearchPath()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    return {QDir(appDir).absoluteFilePath(QStringLiteral("help")),
            QDir::cleanPath(appDir + QStringLiteral("/../share/tstvelkowin/help")),
            QStringLiteral(VELKO_HELP_INSTALL_DIR)};
}

} // namespace winapi
