// The virtual VELKOPAD's cost under connection churn and at its descriptor limit.
//   device_bench [connections] [device program]
// 1. Unplugged, a program connects, says HELLO and is closed, over and over (what a device
//    library that retries at once does): the device's CPU per connection, against a bare
//    accept-read-close server in this process over the same number of connections.
// 2. At its descriptor limit, with silent connections waiting: the device's CPU per second,
//    against the same device idle.
// CPU is the sum over a process's threads of /proc/<pid>/task/*/schedstat (nanoseconds).
#include "ProcessCpu.h"
#include "UniqueFd.h"
#include "VelkoSocket.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Low enough that the device runs out of descriptors before its connection cap.
constexpr rlim_t FileLimit = 24;

const char *program = VELKOPAD_PROGRAM;

pid_t startDevice(const std::string &path, rlim_t fileLimit)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (fileLimit) {
            rlimit limit{fileLimit, fileLimit};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        execl(program, program, "--hidden", "--socket", path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

void stopDevice(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Waits for fd to be closed by its peer (true) or timeoutMs to pass.
bool waitClosed(int fd, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char data[256];
    while (Clock::now() < end) {
        const ssize_t n = recv(fd, data, sizeof data, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            usleep(50);
    }
    return false;
}

// A connection that said HELLO with role, answered; none when none came within a few seconds.
velko::UniqueFd hello(const std::string &path, const char *role)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        velko::UniqueFd fd(velko::connectSocket(path));
        if (fd && velko::sendAll(fd.get(), std::string("HELLO 1 ") + role + "\n", 1000))
            return fd;
        usleep(10000);
    }
    return {};
}

bool command(int fd, const std::string &line)
{
    if (!velko::sendAll(fd, line + "\n", 1000))
        return false;
    std::string got;
    const auto end = Clock::now() + std::chrono::seconds(5);
    char c;
    while (Clock::now() < end) {
        const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
        if (n == 1 && c == '\n') {
            if (got == "OK")
                return true;
            got.clear();
        } else if (n == 1) {
            got += c;
        } else {
            usleep(100);
        }
    }
    return false;
}

// Connects, says HELLO as a program and waits to be closed, count times; seconds taken.
double churn(const std::string &path, int count)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const velko::UniqueFd fd(velko::connectSocket(path));
        if (!fd) {
            usleep(100);
            continue;
        }
        velko::sendAll(fd.get(), "HELLO 1 HOST\n", 1000);
        waitClosed(fd.get(), 1000);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (argc > 2)
        program = argv[2];
    char tmpl[] = "/tmp/velko-device-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;

    // 1. Connection churn while unplugged.
    {
        const std::string path = dir + "/churn.sock";
        const pid_t device = startDevice(path, 0);
        velko::UniqueFd control = hello(path, "CONTROL");
        if (!control || !command(control.get(), "UNPLUG")) {
            std::fprintf(stderr, "device did not start\n");
            stopDevice(device);
            return 1;
        }
        const double before = processCpuSeconds(device);
        const double seconds = churn(path, count);
        const double deviceCpu = processCpuSeconds(device) - before;
        control.reset();
        stopDevice(device);

        // Baseline: a bare server accepting, reading the HELLO and closing.
        const std::string basePath = dir + "/bare.sock";
        int lockFd = -1;
        std::string error;
        const velko::UniqueFd listener(velko::listenSocket(basePath, &lockFd, &error));
        const velko::UniqueFd lock(lockFd);
        std::atomic<bool> stop{false};
        std::atomic<long long> serverNs{0};
        std::thread server([&] {
            while (!stop) {
                const velko::UniqueFd fd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (!fd) {
                    usleep(50);
                    continue;
                }
                char data[64];
                (void)recv(fd.get(), data, sizeof data, 0);
            }
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            serverNs = t.tv_sec * 1000000000LL + t.tv_nsec;
        });
        churn(basePath, count);
        stop = true;
        server.join();
        const double baseCpu = double(serverNs) / 1e9;
        std::printf("unplugged, %d connections closed after HELLO: %.0f connections/s; device "
                    "%.1f us CPU per connection, bare server %.1f us (%.2fx)\n",
                    count, count / seconds, deviceCpu / count * 1e6, baseCpu / count * 1e6,
                    deviceCpu / baseCpu);
    }

    // 2. At the descriptor limit.
    {
        const std::string path = dir + "/limit.sock";
        const pid_t device = startDevice(path, FileLimit);
        velko::UniqueFd control = hello(path, "CONTROL");
        if (!control || !command(control.get(), "PLUG")) {
            std::fprintf(stderr, "device did not start\n");
            stopDevice(device);
            return 1;
        }
        usleep(500000);
        double before = processCpuSeconds(device);
        usleep(2000000);
        const double idle = (processCpuSeconds(device) - before) / 2;
        // Silent connections, more than the device has descriptors for.
        std::vector<velko::UniqueFd> silent;
        for (int i = 0; i < 100; ++i) {
            velko::UniqueFd fd(velko::connectSocket(path));
            if (fd)
                silent.push_back(std::move(fd));
        }
        usleep(200000);
        before = processCpuSeconds(device);
        usleep(1500000);
        const double full = (processCpuSeconds(device) - before) / 1.5;
        std::printf("descriptor limit %d, %zu silent connections: device %.4f CPU-s/s, idle "
                    "%.4f CPU-s/s\n",
                    int(FileLimit), silent.size(), full, idle);
        silent.clear();
        control.reset();
        // Served again once the silent connections have gone.
        const auto start = Clock::now();
        control = hello(path, "CONTROL");
        const bool served = control && command(control.get(), "CLEARCOVERAGE");
        std::printf("after they closed, a control connection was %s in %.0f ms\n",
                    served ? "served" : "NOT served",
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        control.reset();
        stopDevice(device);
    }
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
