// Starting the virtual VELKOPAD installed beside this library, and reaping the process that
// started it.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

namespace velkowin {

// The device's program, looked for in the folder this library was loaded from.
inline constexpr const char *DeviceProgram = "velkopad-virtual";

// The folder this library was loaded from, as an absolute path.
std::string libraryFolder();

// Starts the device detached, in a session of its own, with nothing of the program's but its
// stderr: stdin and stdout are /dev/null, and every other descriptor is left behind but the
// lifeline. *lifeline is the reading end of a pipe whose writing end only the device holds
// (as its descriptor 3), so it reads end-of-file once the device has ended, however it ended.
// The process id, or -1 with the reason in why when there is no program to start or it cannot
// be run.
pid_t startDevice(std::string *why, int *lifeline);

// Reaps the process startDevice started once it has ended, waiting for that at most patience.
// True when it is gone (or was never ours to wait for).
bool reapStarted(pid_t child, std::chrono::milliseconds patience = std::chrono::milliseconds(0));

} // namespace velkowin
