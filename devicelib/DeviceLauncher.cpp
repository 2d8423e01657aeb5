#include "DeviceLauncher.h"

#include "DisplayProbe.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velkowin {

namespace {

// The loader keeps the name it was given, which may be relative to the folder that was
// current then, so it is made absolute once, as the library is loaded, and a later chdir of
// the program cannot make it name another folder.
std::string findLibraryFolder()
{
    Dl_info info;
    // An address of this copy of the library, which no other can interpose.
    if (dladdr(reinterpret_cast<void *>(&findLibraryFolder), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    if (folder.empty() || folder.front() != '/') {
        std::string current(PATH_MAX, '\0');
        if (!getcwd(current.data(), current.size()))
            return folder;
        current.resize(std::strlen(current.c_str()));
        folder = (current == "/" ? std::string() : current) + '/' + folder;
    }
    return folder;
}

const std::string loadedFrom = findLibraryFolder();

} // namespace

std::string libraryFolder()
{
    return loadedFrom;
}

// It is spawned, not forked: a fork of this process (Qt and the program loaded) would copy its
// page tables and make every page it writes next fault, all on the program's way to its first
// window, and the program would wait for that meanwhile. The session of its own keeps it from
// dying with our terminal's Ctrl+C. Told --detach, the device forks once as it begins, before
// it loads anything of its own, and the process started here ends; the reader reaps it, so the
// device is never our zombie. Nothing of the program's but its stderr goes with it: a pipe the
// program writes into (program | cat) ends with the program, not with the device.
pid_t startDevice(std::string *why, int *lifeline)
{
    *lifeline = -1;
    const std::string program = libraryFolder() + '/' + DeviceProgram;
    struct stat st;
    if (stat(program.c_str(), &st) != 0) {
        *why = "nenhum programa do aparelho em " + program;
        return -1;
    }
    if (!S_ISREG(st.st_mode) || access(program.c_str(), X_OK) != 0) {
        *why = "não foi possível executar " + program + ": " +
               std::strerror(S_ISREG(st.st_mode) ? errno : EACCES);
        return -1;
    }
    // With no display to show it on, the device runs hidden (velkopad-ctl drives it) rather
    // than stop at its start.
    const bool hidden = !displayReachable();
    const char *argv[] = {program.c_str(), "--on-demand", "--detach", hidden ? "--hidden" : nullptr,
                          nullptr};
    if (hidden)
        std::fprintf(stderr, "libVelkoWin: nenhuma tela acessível (DISPLAY, WAYLAND_DISPLAY): o "
                             "VELKOPAD virtual inicia oculto; velkopad-ctl o comanda\n");
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *why = std::string("não foi possível iniciar o aparelho: ") + std::strerror(errno);
        return -1;
    }
    // The writing end above the descriptors the child gets, so moving it to 3 is a real move
    // (a move onto itself would keep its close-on-exec).
    const int high = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    ::close(ends[1]);
    if (high < 0) {
        *why = std::string("não foi possível iniciar o aparelho: ") + std::strerror(errno);
        ::close(ends[0]);
        return -1;
    }
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, high, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    pid_t child = -1;
    // The C library reports a failed exec here, as the error it failed with.
    const int error = posix_spawn(&child, program.c_str(), &actions, &attributes,
                                  const_cast<char *const *>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(high);
    if (error != 0) {
        ::close(ends[0]);
        *why = "não foi possível executar " + program + ": " + std::strerror(error);
        return -1;
    }
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    *lifeline = ends[0];
    return child;
}

// The process ends within moments of its start, unless it could not fork: then it is the
// device itself, reaped whenever it ends.
bool reapStarted(pid_t child, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const pid_t done = waitpid(child, nullptr, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (done == 0)
            usleep(5000);
    }
}

} // namespace velkowin
