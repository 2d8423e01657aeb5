// The device link when things go wrong, with the real libVelkoWin.so and, for the first part,
// a real virtual VELKOPAD on a private socket:
//
//   link_bench [seconds]
//
// 1. CPU of this program (the library's thread) and of the device, each summed over its
//    threads from /proc/<pid>/task/*/schedstat, while the cable is out, against the same
//    measured while plugged and idle (the baseline, same run); then how long after PLUG a
//    command works again, five times.
// 2. The longest call against a device that reads 200 KB a second: DispStr of 1 KB (the
//    baseline), 200 KB and 2 MB, and the commands right after them.
#include "FakeDevice.h"
#include "ProcessCpu.h"
#include "VelkoPadControl.h"
#include "VelkoWin.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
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

struct Cpu
{
    double self, device; // percent of one core
};

Cpu measureCpu(pid_t device, int seconds)
{
    const double self0 = processCpuSeconds(getpid()), dev0 = processCpuSeconds(device);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = msSince(start) / 1e3;
    return {100.0 * (processCpuSeconds(getpid()) - self0) / wall,
            100.0 * (processCpuSeconds(device) - dev0) / wall};
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    char folder[] = "/tmp/link-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string path = std::string(folder) + "/velkopad.sock";
    setenv("VELKO_SOCKET", path.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    const pid_t device = fork();
    if (device == 0) {
        execl(VELKOPAD_PROGRAM, VELKOPAD_PROGRAM, "--hidden", "--socket", path.c_str(), nullptr);
        _exit(127);
    }
    VelkoPadControl control;
    if (!control.connect(path, 10000) || OpenVelko() != 0) {
        std::fprintf(stderr, "no device\n");
        kill(device, SIGKILL);
        return 1;
    }

    std::printf("1. Cable out, %d s each (CPU in %% of one core)\n", seconds);
    const Cpu plugged = measureCpu(device, seconds);
    control.ok("UNPLUG");
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the waits reach their longest
    const Cpu unplugged = measureCpu(device, seconds);
    std::printf("   plugged, idle (baseline): tool %.3f %%, device %.3f %%, together %.3f %%\n",
                plugged.self, plugged.device, plugged.self + plugged.device);
    std::printf("   unplugged:                tool %.3f %%, device %.3f %%, together %.3f %% "
                "(%.2fx the baseline)\n",
                unplugged.self, unplugged.device, unplugged.self + unplugged.device,
                (unplugged.self + unplugged.device) /
                    std::max(1e-9, plugged.self + plugged.device));
    std::vector<double> back;
    for (int i = 0; i < 5; ++i) {
        control.ok("UNPLUG");
        std::this_thread::sleep_for(std::chrono::milliseconds(3000 + 300 * i));
        const auto start = Clock::now();
        control.ok("PLUG");
        while (FormFeed() != 0 && msSince(start) < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        back.push_back(msSince(start));
    }
    std::sort(back.begin(), back.end());
    std::printf("   PLUG to a working command, 5 times: median %.0f ms, longest %.0f ms\n",
                back[back.size() / 2], back.back());
    CloseVelko();
    control.disconnect();
    kill(device, SIGTERM);
    waitpid(device, nullptr, 0);

    std::printf("2. A device reading 200 KB/s: one call's time\n");
    {
        const std::string slowPath = std::string(folder) + "/slow.sock";
        setenv("VELKO_SOCKET", slowPath.c_str(), 1);
        // A device that answers the hello at once and then reads 2 KB every 10 ms.
        FakeDevice slow(slowPath, {{FakeDevice::send("HELLO 1 DEVICE\n")}}, {.bytesPerTick = 2048});
        if (!slow.listening())
            std::fprintf(stderr, "slow device: %s\n", slow.error().c_str());
        if (OpenVelko() != 0) {
            std::fprintf(stderr, "no slow device\n");
            return 1;
        }
        double longest = 0;
        for (const std::size_t size :
             {std::size_t(1024), std::size_t(200) << 10, std::size_t(2) << 20}) {
            std::this_thread::sleep_for(std::chrono::seconds(3)); // the device catches up
            const std::string text(size, 'x');
            auto start = Clock::now();
            const int result = DispStr(text.c_str());
            const double call = msSince(start);
            start = Clock::now();
            const int after = FormFeed();
            const double next = msSince(start);
            longest = std::max({longest, call, next});
            std::printf("   DispStr of %7zu bytes: %7.1f ms, result %d; FormFeed right after: "
                        "%6.1f ms, result %d%s\n",
                        size, call, result, next, after, size == 1024 ? " (baseline)" : "");
        }
        std::printf("   longest call: %.1f ms\n", longest);
        CloseVelko();
    }
    std::system((std::string("rm -rf ") + folder).c_str());
    return 0;
}
