// velkopad-run [OPTIONS] [--] COMMAND [ARG...]: runs COMMAND beside a hidden virtual VELKOPAD
// of its own, on a private folder and socket, and takes the device away however COMMAND or
// velkopad-run itself ends.
//
// Three processes share the work. velkopad-run runs COMMAND and waits for it. Its keeper,
// started first in a session of its own (so a signal to velkopad-run's process group spares
// it), starts the device as its child, tells velkopad-run when the device listens, and waits
// on a pipe whose writing end only velkopad-run holds: that pipe's end, however velkopad-run
// ended (SIGKILL included), makes the keeper stop the device, wait for it and remove the
// folder with whatever COMMAND left in it. The device runs with --die-with-parent, so should
// the keeper itself be killed the device still stops and removes its socket, lock and folder.
// COMMAND gets SIGTERM when velkopad-run dies under it.
//
// With --pty COMMAND runs on a pseudo-terminal of its own, and velkopad-run follows the
// device's events over a control connection, typing each key's bytes into the terminal and
// passing on what COMMAND writes there.
#include "Artifacts.h"
#include "CtlCommand.h"
#include "JsonReader.h"
#include "NewFile.h"
#include "VelkoPadControl.h"

#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <getopt.h>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// velkopad-run's own failures, apart from COMMAND's statuses (as env and timeout do).
constexpr int RunFailed = 125;
constexpr int CannotRun = 126;
constexpr int NotFound = 127;

// How long a device may take to listen, on a loaded machine.
constexpr int StartMs = 30000;
// How long a stopped device may take to remove its files before it is killed.
constexpr int StopMs = 5000;

const char *const Usage =
    "Uso: velkopad-run [OPÇÕES] [--] COMANDO [ARG...]\n"
    "Executa COMANDO ao lado de um VELKOPAD virtual oculto só seu, numa pasta e num soquete\n"
    "privados (VELKO_SOCKET; XDG_RUNTIME_DIR quando não havia um), e o encerra e remove tudo\n"
    "quando COMANDO termina, de qualquer forma que termine. Sai com o status de COMANDO\n"
    "(128+N quando um sinal N o encerrou); 125 quando o aparelho não começou, 126 quando\n"
    "COMANDO não pôde ser executado, 127 quando não foi encontrado.\n"
    "\n"
    "  --keymap ARQUIVO          o mapa de teclas do aparelho (JSON)\n"
    "  --keys-to program|desktop para onde vão as teclas do aparelho\n"
    "  --artifacts PASTA         ao fim, grava em PASTA events.jsonl, state.json e snapshot.png\n"
    "  --artifacts-on-failure    só quando COMANDO falhou\n"
    "  --show-card               números de cartão inteiros nos artefatos\n"
    "  --pty                     COMANDO num terminal que recebe as teclas do aparelho; a saída\n"
    "                            passa adiante e fica nos artefatos (terminal.txt)\n"
    "  -h, --help                esta ajuda\n";

void say(const std::string &text)
{
    std::fprintf(stderr, "velkopad-run: %s\n", text.c_str());
}

// The folder of this program's own file, where the device program is installed beside it.
std::string ownFolder()
{
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0)
        return ".";
    path.resize(std::size_t(n));
    return path.substr(0, path.rfind('/'));
}

// A runtime folder the user may keep a private folder in: the user's, closed to others' writes.
bool usableRuntimeDir(const char *dir)
{
    struct stat st;
    return dir && *dir == '/' && ::lstat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

std::string randomName()
{
    unsigned char bytes[6] = {};
    // Should the kernel give no random bytes, the name is still unique to this process.
    if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        const std::uint64_t fallback =
            std::uint64_t(::getpid()) << 32 ^ std::uint64_t(std::time(nullptr));
        std::memcpy(bytes, &fallback, sizeof bytes); // the low bytes
    }
    static const char hex[] = "0123456789abcdef";
    std::string name = "velkopad-run.";
    for (const unsigned char b : bytes) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name;
}

int removeEntry(const char *path, const struct stat *, int type, struct FTW *)
{
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    return 0;
}

// Removes the folder and all it holds, following no link and crossing no mount.
void removeTree(const std::string &dir)
{
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return;
    ::nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

void writeAll(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

// Waits for the child to end, for at most ms; true when it ended (and was reaped).
bool reapWithin(pid_t child, int ms)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, child, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        while (::poll(&p, 1, ms) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
        return ::waitpid(child, nullptr, WNOHANG) == child;
    }
    // No process descriptors: the device ends at once on SIGTERM, so wait for it.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return true;
}

struct Options
{
    std::string keymap;
    std::string keysTo;
    std::string artifacts;
    bool artifactsOnFailure = false;
    bool showCard = false;
    bool pty = false;
};

// The keeper: makes nothing until asked, starts the device, says when it listens ("READY
// <folder>\n" on status), and ends it and its folder once lifeline reads its end.
[[noreturn]] void keeper(const Options &options, int lifeline, int status, const std::string &dir)
{
    ::setsid();
    for (const int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE})
        std::signal(sig, SIG_IGN);
    // Holding velkopad-run's output open would keep a pipe from it (velkopad-run ... | cat)
    // open past its end; the device's stderr stays, for what it has to say.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
    }
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        ::_exit(1);
    const std::string program = ownFolder() + "/velkopad-virtual";
    const std::string socket = dir + "/velkopad.sock";
    std::vector<std::string> words = {
        program, "--hidden", "--die-with-parent", "--ready-fd", "3", "--socket", socket};
    if (!options.keymap.empty())
        words.insert(words.end(), {"--keymap", options.keymap});
    if (!options.keysTo.empty())
        words.insert(words.end(), {"--keys-to", options.keysTo});
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t device = ::fork();
    if (device == 0) {
        for (const int sig : {SIGINT, SIGHUP, SIGTERM, SIGQUIT, SIGPIPE})
            std::signal(sig, SIG_DFL);
        // dup2 onto itself would keep close-on-exec.
        if (ready[1] == 3 ? ::fcntl(3, F_SETFD, 0) < 0 : ::dup2(ready[1], 3) < 0)
            ::_exit(127);
        ::execv(program.c_str(), argv.data());
        std::fprintf(stderr, "velkopad-run: %s: %s\n", program.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    ::close(ready[1]);

    if (device > 0) {
        // Until the device listens, or it ends, or velkopad-run does.
        pollfd fds[2] = {{ready[0], POLLIN, 0}, {lifeline, POLLIN, 0}};
        int left = StartMs;
        bool listening = false;
        while (left > 0) {
            const int n = ::poll(fds, 2, 1000);
            if (n < 0 && errno != EINTR)
                break;
            left -= n == 0 ? 1000 : 0;
            if (fds[1].revents)
                break;
            if (fds[0].revents) {
                char line[16];
                listening = ::read(ready[0], line, sizeof line) > 0;
                break;
            }
        }
        if (listening) {
            writeAll(status, "READY " + dir + "\n");
            // Nothing is ever written on the lifeline; only its end counts.
            char byte;
            while (::read(lifeline, &byte, 1) < 0 && errno == EINTR) {
            }
        }
        ::close(status);
        ::kill(device, SIGTERM);
        if (!reapWithin(device, StopMs)) {
            ::kill(device, SIGKILL);
            ::waitpid(device, nullptr, 0);
        }
    }
    removeTree(dir);
    ::_exit(0);
}

// COMMAND's process, once started; signals velkopad-run is asked to stop with go to it.
volatile sig_atomic_t commandPid = 0;
volatile sig_atomic_t stopSignal = 0;
// On a terminal of its own COMMAND is in a session of its own, which the keys of
// velkopad-run's terminal do not reach.
volatile sig_atomic_t forwardAll = 0;
// COMMAND's end, for the loop that waits on the terminal and the device too.
int childPipe[2] = {-1, -1};

void childEnded(int)
{
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(childPipe[1], "x", 1);
    errno = saved;
}

void forward(int sig, siginfo_t *info, void *)
{
    // A key of the terminal (Ctrl+C) reaches COMMAND itself, in the same process group: only
    // a signal sent to velkopad-run alone is passed on.
    if (commandPid > 0) {
        if (info->si_code != SI_KERNEL || forwardAll)
            ::kill(pid_t(commandPid), sig);
    } else {
        stopSignal = sig;
    }
}

// A key event's bytes as a console's keyboard types them: the text as UTF-8, Backspace as
// the terminal's erase character (DEL), Enter as a carriage return.
std::optional<std::string> keyBytes(const std::string &eventJson)
{
    const auto event = velkopad::readJson(eventJson);
    if (!event || event->type != velkopad::Json::Type::Object)
        return std::nullopt;
    std::string type, text;
    bool delivered = false;
    for (std::size_t i = 0; i < event->names.size(); ++i) {
        const velkopad::Json &value = event->values[i];
        if (event->names[i] == "type")
            type = value.text;
        else if (event->names[i] == "text")
            text = value.text;
        else if (event->names[i] == "keys")
            delivered = !value.items.empty();
    }
    // A key the device did not send (keyboard disabled, cable out) types nothing.
    if (type != "key" || !delivered)
        return std::nullopt;
    for (char &c : text) {
        if (c == '\b')
            c = '\x7f';
    }
    return text;
}

// COMMAND on a pseudo-terminal: its output passed on to ours and kept in transcript, the
// device's keys typed into it, until COMMAND ends. The status as waitpid gives it.
int runOnTerminal(pid_t command, int master, VelkoPadControl &keys, std::string *transcript)
{
    constexpr std::size_t MaxTranscript = 4 << 20;
    int wstatus = 0;
    bool ended = false, masterOpen = true;
    while (!ended) {
        pollfd fds[3] = {{childPipe[0], POLLIN, 0},
                         {masterOpen ? master : -1, POLLIN, 0},
                         {keys.descriptor(), POLLIN, 0}};
        if (!keys.linesWaiting() && ::poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        if (fds[1].revents) {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                writeAll(STDOUT_FILENO, std::string(buffer, std::size_t(n)));
                if (transcript->size() < MaxTranscript)
                    transcript->append(buffer, std::size_t(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                masterOpen = false; // every copy of the terminal closed (EIO)
            }
        }
        // Lines already read first; then the socket, which poll found readable.
        for (bool more = fds[2].revents != 0 || keys.linesWaiting(); more;
             more = keys.linesWaiting()) {
            const auto line = keys.next(keys.linesWaiting() ? 0 : 100);
            if (line && line->verb == velko::Verb::Event) {
                if (auto bytes = keyBytes(line->args[0]))
                    writeAll(master, *bytes);
            }
        }
        if (fds[0].revents) {
            char bytes[16];
            while (::read(childPipe[0], bytes, sizeof bytes) > 0) {
            }
        }
        const pid_t done = ::waitpid(command, &wstatus, WNOHANG);
        ended = done == command || (done < 0 && errno == ECHILD);
    }
    // What COMMAND wrote last, still in the terminal.
    char buffer[4096];
    ssize_t n;
    while (masterOpen && (n = ::read(master, buffer, sizeof buffer)) > 0) {
        writeAll(STDOUT_FILENO, std::string(buffer, std::size_t(n)));
        if (transcript->size() < MaxTranscript)
            transcript->append(buffer, std::size_t(n));
    }
    return wstatus;
}

int statusOf(int wstatus)
{
    if (WIFEXITED(wstatus))
        return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus))
        return 128 + WTERMSIG(wstatus);
    return RunFailed;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    static const option longOptions[] = {{"keymap", required_argument, nullptr, 'k'},
                                         {"keys-to", required_argument, nullptr, 't'},
                                         {"artifacts", required_argument, nullptr, 'a'},
                                         {"artifacts-on-failure", no_argument, nullptr, 'f'},
                                         {"show-card", no_argument, nullptr, 's'},
                                         {"pty", no_argument, nullptr, 'p'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {}};
    opterr = 0; // the messages are ours
    int c;
    while ((c = ::getopt_long(argc, argv, "+:h", longOptions, nullptr)) != -1) {
        switch (c) {
        case 'k':
            options.keymap = optarg;
            break;
        case 't':
            options.keysTo = optarg;
            if (options.keysTo != "program" && options.keysTo != "desktop") {
                say("--keys-to: use program ou desktop");
                return 2;
            }
            break;
        case 'a':
            options.artifacts = optarg;
            break;
        case 'f':
            options.artifactsOnFailure = true;
            break;
        case 's':
            options.showCard = true;
            break;
        case 'p':
            options.pty = true;
            break;
        case 'h':
            std::fputs(Usage, stdout);
            return 0;
        case ':':
            say("falta o valor de " + ctl::inQuotes(ctl::optionWord(argv)) +
                " (velkopad-run --help)");
            return 2;
        default:
            say("opção desconhecida " + ctl::inQuotes(ctl::optionWord(argv)) +
                " (velkopad-run --help)");
            return 2;
        }
    }
    if (optind >= argc) {
        say("dê o COMANDO a executar (velkopad-run --help)");
        return 2;
    }
    if (options.artifactsOnFailure && options.artifacts.empty()) {
        say("--artifacts-on-failure pede --artifacts PASTA");
        return 2;
    }
    // A key map named relative to here stays found from the keeper's folder.
    if (!options.keymap.empty() && options.keymap[0] != '/') {
        char here[4096];
        if (::getcwd(here, sizeof here))
            options.keymap = std::string(here) + "/" + options.keymap;
    }

    // The stop signals wait, blocked, until COMMAND can be given them (or the start undone).
    sigset_t stops, before;
    sigemptyset(&stops);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&stops, sig);
    ::sigprocmask(SIG_BLOCK, &stops, &before);
    struct sigaction action = {};
    action.sa_sigaction = forward;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::sigaction(sig, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool ownRuntime = !usableRuntimeDir(runtime);
    const char *tmp = std::getenv("TMPDIR");
    std::string base = !ownRuntime ? runtime : (tmp && *tmp == '/' ? tmp : "/tmp");
    // A socket's path has room for 107 bytes: a deep folder gives way to /tmp.
    if ((base + "/" + randomName() + "/velkopad.sock").size() > 107)
        base = "/tmp";
    std::string dir;
    struct stat st;
    do
        dir = base + "/" + randomName();
    while (::lstat(dir.c_str(), &st) == 0);

    int lifeline[2], status[2];
    if (::pipe2(lifeline, O_CLOEXEC) != 0 || ::pipe2(status, O_CLOEXEC) != 0) {
        say(std::string("pipe: ") + std::strerror(errno));
        return RunFailed;
    }
    std::fflush(nullptr);
    const pid_t keeperPid = ::fork();
    if (keeperPid < 0) {
        say(std::string("fork: ") + std::strerror(errno));
        return RunFailed;
    }
    if (keeperPid == 0) {
        ::close(lifeline[1]);
        ::close(status[0]);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        keeper(options, lifeline[0], status[1], dir);
    }
    ::close(lifeline[0]);
    ::close(status[1]);
    const auto finish = [&](int code) {
        ::close(lifeline[1]);
        while (::waitpid(keeperPid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return code;
    };

    // The device's readiness, while a stop signal may still undo the start.
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    std::string line;
    char buffer[512];
    while (line.find('\n') == std::string::npos) {
        const ssize_t n = ::read(status[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR && !stopSignal)
            continue;
        if (n <= 0)
            break;
        line.append(buffer, std::size_t(n));
    }
    ::sigprocmask(SIG_BLOCK, &stops, nullptr);
    if (stopSignal)
        return finish(128 + stopSignal);
    if (line != "READY " + dir + "\n") {
        say("o VELKOPAD virtual não começou");
        return finish(RunFailed);
    }
    ::close(status[0]);
    const std::string socket = dir + "/velkopad.sock";
    ::setenv("VELKO_SOCKET", socket.c_str(), 1);
    if (ownRuntime)
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);

    // --pty: the terminal, and the device's key events followed from its first on, before
    // COMMAND can press anything. Asked whole: a PIN typed under the masked echo reaches
    // COMMAND as its digits, as a keyboard's would; this stream goes only to the terminal,
    // never to a file (the artifacts ask for their own events, masked unless --show-card).
    int master = -1;
    std::string slaveName;
    VelkoPadControl keys;
    if (options.pty) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
            ::ptsname_r(master, name, sizeof name) != 0 || ::pipe2(childPipe, O_CLOEXEC) != 0) {
            say(std::string("--pty: ") + std::strerror(errno));
            return finish(RunFailed);
        }
        slaveName = name;
        ::fcntl(childPipe[0], F_SETFL, O_NONBLOCK);
        ::fcntl(childPipe[1], F_SETFL, O_NONBLOCK);
        struct sigaction chld = {};
        chld.sa_handler = childEnded;
        chld.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        sigemptyset(&chld.sa_mask);
        ::sigaction(SIGCHLD, &chld, nullptr);
        if (!keys.connect(socket, 10000) || !keys.send("EVENTS", {"1", "1", "1"})) {
            say("--pty: o aparelho não respondeu");
            return finish(RunFailed);
        }
        forwardAll = 1;
    }

    const pid_t parent = ::getpid();
    const pid_t command = ::fork();
    if (command < 0) {
        say(std::string("fork: ") + std::strerror(errno));
        return finish(RunFailed);
    }
    if (command == 0) {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            std::signal(sig, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
            ::_exit(RunFailed);
        if (master >= 0) {
            // The terminal's session leader, the terminal its controlling one, as a login's.
            struct winsize size = {24, 80, 0, 0};
            ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size);
            const int slave = ::open(slaveName.c_str(), O_RDWR);
            if (::setsid() < 0 || slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0 ||
                ::dup2(slave, 0) < 0 || ::dup2(slave, 1) < 0 || ::dup2(slave, 2) < 0)
                ::_exit(RunFailed);
            ::ioctl(0, TIOCSWINSZ, &size);
            if (slave > 2)
                ::close(slave);
        }
        ::execvp(argv[optind], argv + optind);
        const int error = errno;
        std::fprintf(stderr, "velkopad-run: %s: %s\n", argv[optind], std::strerror(error));
        ::_exit(error == ENOENT ? NotFound : CannotRun);
    }
    commandPid = command;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    int wstatus = 0;
    std::string transcript;
    if (master >= 0) {
        wstatus = runOnTerminal(command, master, keys, &transcript);
    } else {
        while (::waitpid(command, &wstatus, 0) < 0) {
            if (errno != EINTR) {
                wstatus = RunFailed << 8;
                break;
            }
        }
    }
    keys.disconnect();
    ::sigprocmask(SIG_BLOCK, &stops, nullptr);
    const int code = statusOf(wstatus);

    if (!options.artifacts.empty() && (code != 0 || !options.artifactsOnFailure)) {
        std::string why;
        if (!ctl::saveArtifacts(socket, options.artifacts, options.showCard, ctl::defaultFileMode(),
                                &why))
            say("--artifacts: " + why);
        if (options.pty && !ctl::saveFile(options.artifacts + "/terminal.txt", transcript,
                                          ctl::defaultFileMode(), &why))
            say("--artifacts: " + why);
    }
    return finish(code);
}
