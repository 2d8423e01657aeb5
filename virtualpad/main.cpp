// The virtual VELKOPAD program: the device model, its socket server and its panel.
//   velkopad-virtual [--socket PATH] [--on-demand] [--detach] [--hidden] [--keymap FILE]
//                    [--keys-to program|desktop]
// --socket overrides $VELKO_SOCKET and the default path; --on-demand (the device library
// passes it when it starts the device) ends the program once no program has been connected
// for a few seconds; --detach (the library's too) goes on in a child process at once, so the
// process the library started ends and the library has no child left to wait for; --hidden runs
// without showing the panel, and without needing a display;
// --keymap reads what the keys send from a JSON file (KeyMap.h); --keys-to desktop types the
// keys into whatever window has the focus instead of handing them to the programs that use the
// device library (DesktopKeys.h); --die-with-parent ends the device (as a stop request, so it
// removes its socket, lock and folder) when the process that started it ends, however it ends;
// --ready-fd N writes a line to descriptor N once the device listens, then closes it.
#include "DesktopKeys.h"
#include "DesktopSession.h"
#include "DeviceServer.h"
#include "EventLog.h"
#include "KeyMap.h"
#include "Panel.h"
#include "UniqueFd.h"
#include "VelkoPadModel.h"
#include "VelkoSocket.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QTimer>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// An option's value as the bytes given on the command line: Qt's parser hands back text, and a
// path that is not UTF-8 would come out as another name. The last one counts, as with Qt's.
std::optional<std::string> rawValue(int argc, char **argv, std::string_view name)
{
    std::optional<std::string> value;
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view word = argv[i];
        if (word.substr(0, 2) != "--" || word.substr(2, name.size()) != name)
            continue;
        const std::string_view rest = word.substr(2 + name.size());
        if (rest.empty() && i + 1 < argc)
            value = argv[++i];
        else if (rest.starts_with('='))
            value = std::string(rest.substr(1));
    }
    return value;
}

// The device ends as after its last window closed when it is asked to stop (Ctrl+C, a closed
// terminal, kill), so it removes its socket, lock and folder on the way out. The handler only
// writes a byte; the event loop reads it.
int stopPipe[2] = {-1, -1};

void askToStop(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

void quitOnStopSignals(QCoreApplication &app)
{
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (::read(stopPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = askToStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

// A device the library starts comes up while the program that started it makes its first
// window, and on two cores the two starts and the display server's work for both take turns.
// From its first instruction until its panel has been painted the device yields to them: its
// session's scheduling group (the library gave it a session of its own) runs at a lower
// weight, then goes back to the normal one, which any process may ask for its own group. Where
// the kernel has no such groups nothing changes. A hidden device has no panel to wait for and
// keeps its weight.
constexpr int StartNice = 10;
// For a user without privileges the kernel takes one change of a group's weight every 100 ms,
// across the whole system: a change refused for that is asked again after this long.
constexpr int GroupNiceRetryMs = 110;
constexpr int GroupNiceTries = 50;

// 0 done, or the error.
int setGroupNice(int nice)
{
    const velko::UniqueFd fd(::open("/proc/self/autogroup", O_WRONLY | O_CLOEXEC));
    if (!fd)
        return errno;
    const std::string text = std::to_string(nice);
    if (::write(fd.get(), text.data(), text.size()) == ssize_t(text.size()))
        return 0;
    return errno;
}

// Gives the device its normal weight back once the panel has been painted, asking again for
// as long as the kernel says "not now".
class NormalWeightWhenPainted : public QObject
{
public:
    explicit NormalWeightWhenPainted(QWidget *panel) : QObject(panel)
    {
        panel->installEventFilter(this);
        // Should the panel never be painted (minimised, say), the device still gets its share.
        QTimer::singleShot(2000, this, [this] { restore(); });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { restore(); });
        return false;
    }

private:
    void restore()
    {
        if (m_done)
            return;
        parent()->removeEventFilter(this);
        if (setGroupNice(0) == EAGAIN && ++m_tries < GroupNiceTries) {
            QTimer::singleShot(GroupNiceRetryMs, this, [this] { restore(); });
            return;
        }
        m_done = true;
        deleteLater();
    }

    int m_tries = 0;
    bool m_done = false;
};

// A device the library started holds nothing of the program's but its stderr. Should that be
// a pipe (program 2>&1 | cat), the pipe ends with the program: once no program is connected
// the device writes its few words nowhere rather than keeping the pipe open.
void releaseStderrPipeWhenAlone(DeviceServer &server)
{
    struct stat st;
    if (::fstat(STDERR_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode))
        return;
    QObject::connect(&server, &DeviceServer::hostsChanged, &server, [](int count) {
        if (count != 0)
            return;
        const velko::UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (null)
            ::dup2(null.get(), STDERR_FILENO);
    });
}

} // namespace

int main(int argc, char **argv)
{
    const pid_t parent = ::getppid();
    // Before anything else, while the process is one thread with little of its own: the fork
    // is cheap and safe here. Should it fail, the device runs on as the library's child, which
    // the library reaps when it ends.
    bool lowWeight = false;
    bool detach = false;
    bool hidden = false;
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        detach = detach || std::strcmp(argv[i], "--detach") == 0;
        hidden = hidden || std::strcmp(argv[i], "--hidden") == 0;
    }
    if (detach) {
        if (::fork() > 0)
            ::_exit(0);
        lowWeight = !hidden && setGroupNice(StartNice) == 0;
    }
    desktop::hideRuntimeFolderNotice();
    desktop::chooseUtf8Characters();
    // A vanished peer shows up as a write error, never as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // The paths as given, read before Qt makes text of them.
    const auto socketArgument = rawValue(argc, argv, "socket");
    const auto keymapArgument = rawValue(argc, argv, "keymap");
    // A hidden device shows nothing, so it needs no display at all (a CI job, a headless
    // server), and neither does the help: the platform is chosen before the application is
    // made.
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"--hidden", "--help", "-h", "--help-all", "-?"}) {
            if (std::strcmp(argv[i], option) == 0)
                qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    desktop::choosePlatform(argc, argv);
    QApplication app(argc, argv);
    // Before the command line is read: its help ("Uso", "Opções") is Qt's text.
    desktop::loadQtTranslations(app);
    QApplication::setApplicationName(QStringLiteral("VELKOPAD virtual"));
    QApplication::setQuitOnLastWindowClosed(true);
    quitOnStopSignals(app);
    // After the stop handler, so the parent's end is a stop like any other. A parent that
    // ended before the request leaves this process to another parent: it stops at once.
    bool dieWithParent = false;
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        dieWithParent = dieWithParent || std::strcmp(argv[i], "--die-with-parent") == 0;
    if (dieWithParent && (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent))
        return 1;
    const auto readyArgument = rawValue(argc, argv, "ready-fd");

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("VELKOPAD virtual"));
    // Qt's own help option says its --help-all line in English whatever the translation: the
    // help is an option of ours, in Portuguese, with Qt's generic options left out.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("?"),
                                         QStringLiteral("help"), QStringLiteral("help-all")},
                                        QStringLiteral("Mostra esta ajuda e termina."));
    parser.addOption(helpOption);
    const QCommandLineOption socketOption(
        QStringLiteral("socket"), QStringLiteral("Caminho do soquete."), QStringLiteral("caminho"));
    const QCommandLineOption onDemandOption(
        QStringLiteral("on-demand"),
        QStringLiteral("Termina quando nenhum programa estiver conectado."));
    const QCommandLineOption hiddenOption(
        QStringLiteral("hidden"),
        QStringLiteral("Não mostra o painel e dispensa a tela (DISPLAY): para testes e CI."));
    const QCommandLineOption keymapOption(
        QStringLiteral("keymap"),
        QStringLiteral("Lê de um arquivo JSON o que cada tecla envia ao PC, como "
                       "{\"F1\": \"a\", \"F8\": {\"key\": \"Escape\"}, \"00\": \"00\"}; "
                       "as teclas que ele não cita ficam como no mapa padrão. Um arquivo com "
                       "erro é relatado (linha e tecla) e o programa segue com o mapa padrão."),
        QStringLiteral("arquivo"));
    const QCommandLineOption detachOption(
        QStringLiteral("detach"),
        QStringLiteral("Continua num processo filho, e o processo iniciado termina logo "
                       "(assim a biblioteca do dispositivo o inicia)."));
    const QCommandLineOption keysToOption(
        QStringLiteral("keys-to"),
        QStringLiteral("Para onde vão as teclas (modo program ou desktop): program (padrão), aos "
                       "programas que usam a biblioteca do dispositivo; desktop, digitadas na "
                       "janela que tem o foco, em qualquer programa, como as de um teclado "
                       "físico (pela extensão XTEST da tela X, ou por /dev/uinput)."),
        QStringLiteral("modo"));
    const QCommandLineOption dieWithParentOption(
        QStringLiteral("die-with-parent"),
        QStringLiteral("Termina (removendo soquete, trava e pasta) quando o processo que o "
                       "iniciou termina, de qualquer forma que termine."));
    const QCommandLineOption readyFdOption(
        QStringLiteral("ready-fd"),
        QStringLiteral("Escreve uma linha no descritor N quando já aceita conexões, e o fecha."),
        QStringLiteral("N"));
    const QCommandLineOption eventsOption(
        QStringLiteral("events"),
        QStringLiteral("Quantos eventos o aparelho guarda (os últimos), de %1 a %2 (padrão %3): "
                       "velkopad-ctl events, wait --since e record leem destes; um teste "
                       "longo que espera desde um evento antigo pede mais.")
            .arg(velkopad::EventLog::MinCapacity)
            .arg(velkopad::EventLog::MaxCapacity)
            .arg(velkopad::EventLog::Capacity),
        QStringLiteral("n"));
    parser.addOptions({socketOption, onDemandOption, detachOption, hiddenOption, keymapOption,
                       keysToOption, dieWithParentOption, readyFdOption, eventsOption});
    parser.process(app);
    if (parser.isSet(helpOption)) {
        std::fputs(parser.helpText().toUtf8().constData(), stdout);
        return 0;
    }
    std::size_t events = velkopad::EventLog::Capacity;
    if (parser.isSet(eventsOption)) {
        bool number = false;
        const qulonglong n = parser.value(eventsOption).toULongLong(&number);
        if (!number || n < velkopad::EventLog::MinCapacity || n > velkopad::EventLog::MaxCapacity) {
            std::fprintf(stderr, "velkopad-virtual: --events: um número de %zu a %zu\n",
                         velkopad::EventLog::MinCapacity, velkopad::EventLog::MaxCapacity);
            return 2;
        }
        events = std::size_t(n);
    }
    const auto keysTo = velkopad::keysToNamed(parser.value(keysToOption).toStdString());
    if (parser.isSet(keysToOption) && !keysTo) {
        std::fprintf(stderr, "velkopad-virtual: --keys-to: use program ou desktop\n");
        return 2;
    }
    // Only an open descriptor's number, and never one of the three standard ones: a wrong one
    // is refused before the device listens, not left for a starter to wait on forever.
    int readyFd = -1;
    if (readyArgument) {
        char *end = nullptr;
        errno = 0;
        const long fd = std::strtol(readyArgument->c_str(), &end, 10);
        if (readyArgument->empty() ||
            !std::isdigit(static_cast<unsigned char>((*readyArgument)[0])) || *end || errno != 0 ||
            fd < 3 || fd > 65535 || ::fcntl(int(fd), F_GETFD) < 0) {
            std::fprintf(stderr,
                         "velkopad-virtual: --ready-fd: N é o número de um descritor aberto, "
                         "de 3 a 65535\n");
            return 2;
        }
        readyFd = int(fd);
    }

    const std::string path =
        parser.isSet(socketOption) ? socketArgument.value_or(std::string()) : velko::socketPath();
    velkopad::VelkoPadModel model;
    if (parser.isSet(keymapOption)) {
        std::string why;
        if (auto map = velkopad::KeyMap::load(keymapArgument.value_or(std::string()), &why))
            model.setKeyMap(std::move(*map));
        else
            std::fprintf(stderr, "velkopad-virtual: %s (fica o mapa de teclas padrão)\n",
                         why.c_str());
    }
    // Made before the server, which lets go of it as it ends.
    velkopad::DesktopKeys desktopKeys;
    DeviceServer server(model);
    server.setEventCapacity(events);
    server.setDesktopKeyboard(&desktopKeys);
    // With no way to the desktop the device says so (stderr, panel) and runs all the same.
    if (keysTo)
        server.setKeysTo(*keysTo);
    QString error;
    if (!server.listen(path, &error)) {
        std::fprintf(stderr, "velkopad-virtual: %s\n", qPrintable(error));
        return 1;
    }
    if (readyFd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(readyFd, "ready\n", 6);
        ::close(readyFd);
    }
    QObject::connect(&server, &DeviceServer::idleEnded, &app, &QCoreApplication::quit);
    server.setOnDemand(parser.isSet(onDemandOption));
    if (parser.isSet(onDemandOption))
        releaseStderrPipeWhenAlone(server);

    Panel panel(model, server);
    if (!parser.isSet(hiddenOption)) {
        if (lowWeight)
            new NormalWeightWhenPainted(&panel);
        panel.show();
        if (parser.isSet(onDemandOption)) {
            // The program that started the device has ended: its windows go at once, though
            // the process still waits a moment for a quick restart, which shows them again. A
            // cable pulled out drops the program too, and hides nothing.
            QObject::connect(&server, &DeviceServer::hostsChanged, &panel,
                             [&, hosts = 0](int count) mutable {
                                 const int before = std::exchange(hosts, count);
                                 if (count > 0 && panel.isHidden())
                                     panel.show();
                                 if (count != 0 || before == 0)
                                     return;
                                 // Once the cable, if that was it, has been pulled out.
                                 QTimer::singleShot(0, &panel, [&] {
                                     if (server.hostCount() != 0 || !model.plugged())
                                         return;
                                     if (panel.moreWindow()->isVisible())
                                         panel.moreWindow()->close();
                                     panel.hide();
                                 });
                             });
        }
    }
    return app.exec();
}
