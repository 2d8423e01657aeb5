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

// Starts the device detached, in a session of its own. The process id, or -1 with the reason
// in why when there is no program to start or it cannot be run.
pid_t startDevice(std::string *why);

// Reaps the process startDevice started once it has ended, waiting for that at most patience.
// True when it is gone (or was never ours to wait for).
bool reapStarted(pid_t child, std::chrono::milliseconds patience = std::chrono::milliseconds(0));

} // namespace velkowin
