// Starts a program and measures it from outside, as a user would see it: the time from
// fork to its first top-level window being mapped on the X display (the X MapNotify of the
// window, or of the frame a window manager puts around it), the CPU time it and the
// programs it started had used by then, its CPU use while left alone for a while afterwards,
// and its peak resident memory (the kernel's high-water mark, as /usr/bin/time reports it).
// The program is killed at the end.
//
//   velko_launch [--settle MS] [--idle SECONDS] [--timeout MS] -- program [args...]
//
// Prints one line: map_ms=... cpu_ms=... started_cpu_ms=... [idle_cpu_pct=...] maxrss_kb=...
//
// cpu_ms is the program's CPU time (user and system, all its threads) from its start to the
// mapping; started_cpu_ms the same for the programs it started (the virtual device, which the
// device library starts in a session of its own), summed over them, whether they are still
// its children or left it. On a
// loaded machine the wall time grows with the waiting for a CPU, the CPU time far less.
#include "ProcessCpu.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The window's _NET_WM_PID, or 0 when it has none.
long windowPid(Display *display, Window window)
{
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1 && format == 32)
        pid = *reinterpret_cast<long *>(data);
    if (data)
        XFree(data);
    return pid;
}

// Whether the window, or one of the windows under it, is the program's: a window manager maps
// its own frame with the program's window inside, so the frame's MapNotify is the one the root
// window hears of, and the frame itself carries no _NET_WM_PID.
bool programsWindow(Display *display, Window window, pid_t program, int depth = 0)
{
    if (windowPid(display, window) == program)
        return true;
    if (depth >= 3)
        return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = programsWindow(display, children[i], program, depth + 1);
    if (children)
        XFree(children);
    return found;
}

// The processes descended from this one, other than except: those the program started,
// whether still its children or, with this process a subreaper, left to us when their parent
// ended (a detached device comes here instead of to init).
std::vector<pid_t> descendants(pid_t except)
{
    std::vector<std::pair<pid_t, pid_t>> parents; // pid, parent
    DIR *dir = opendir("/proc");
    if (!dir)
        return {};
    while (const dirent *entry = readdir(dir)) {
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        if (pid <= 0)
            continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(in, line))
            continue;
        // The parent is the second field after the name, which ends at the last ')'.
        const auto close = line.rfind(')');
        char state = 0;
        long parent = 0;
        if (close != std::string::npos &&
            std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2)
            parents.emplace_back(pid, static_cast<pid_t>(parent));
    }
    closedir(dir);
    const auto parentOf = [&](pid_t pid) {
        for (const auto &[p, parent] : parents)
            if (p == pid)
                return parent;
        return pid_t(0);
    };
    std::vector<pid_t> found;
    for (const auto &[pid, parent] : parents) {
        if (pid == except)
            continue;
        for (pid_t up = parent; up > 1; up = parentOf(up)) {
            if (up == getpid()) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: velko_launch [--settle MS] [--idle SECONDS] [--timeout MS] -- program "
                 "[args...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    int settleMs = 500;
    int idleSeconds = 0;
    int timeoutMs = 20000;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (i + 1 >= argc)
            return usage();
        if (!std::strcmp(argv[i], "--settle"))
            settleMs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--idle"))
            idleSeconds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--timeout"))
            timeoutMs = std::atoi(argv[++i]);
        else
            return usage();
    }
    if (i + 1 >= argc)
        return usage();
    char **program = argv + i + 1;

    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "velko_launch: no X display\n");
        return 1;
    }
    // A top-level window, or the frame a window manager maps around it, is a child of the
    // root: its mapping shows up here as a MapNotify, when the window shows on the screen.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    // The device the program starts (double fork, own session) becomes our child when its
    // parent ends, so its CPU time can be read.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        close(ConnectionNumber(display));
        execv(program[0], program);
        std::perror(program[0]);
        _exit(127);
    }

    double mapMs = -1;
    long long cpuAtMap = -1;
    long long startedCpuAtMap = 0;
    while (mapMs < 0) {
        if (!XPending(display)) {
            const double left = timeoutMs - msSince(start);
            pollfd fd = {ConnectionNumber(display), POLLIN, 0};
            if (left <= 0 || poll(&fd, 1, static_cast<int>(left) + 1) == 0)
                break;
            if (waitpid(child, nullptr, WNOHANG) == child) {
                std::fprintf(stderr, "velko_launch: %s ended before mapping a window\n",
                             program[0]);
                return 1;
            }
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify || event.xmap.override_redirect)
            continue;
        // Another program's window (the virtual device's panel, say) does not count.
        if (programsWindow(display, event.xmap.window, child)) {
            mapMs = msSince(start);
            cpuAtMap = processCpuNs(child);
            for (const pid_t other : descendants(child))
                startedCpuAtMap += std::max(0LL, processCpuNs(other));
        }
    }
    if (mapMs < 0) {
        std::fprintf(stderr, "velko_launch: no window within %d ms\n", timeoutMs);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return 1;
    }
    std::printf("map_ms=%.2f cpu_ms=%.2f started_cpu_ms=%.2f", mapMs,
                static_cast<double>(cpuAtMap) / 1e6, static_cast<double>(startedCpuAtMap) / 1e6);

    // Lets the first paint and whatever the program does right after showing happen, so the
    // memory figure is the program's settled peak.
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    if (idleSeconds > 0) {
        const long long before = processCpuNs(child);
        const auto idleStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const long long after = processCpuNs(child);
        const double ns = msSince(idleStart) * 1e6;
        std::printf(" idle_cpu_pct=%.4f", 100.0 * static_cast<double>(after - before) / ns);
    }

    kill(child, SIGKILL);
    int status = 0;
    rusage usage = {};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    std::printf(" maxrss_kb=%ld\n", usage.ru_maxrss);
    XCloseDisplay(display);
    return 0;
}
