// Whether the device the library starts would find a display: a table of environments, with
// local sockets that listen standing in for an X server and a Wayland compositor.
#include "DisplayProbe.h"
#include "UniqueFd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

velko::UniqueFd listening(const std::string &path)
{
    velko::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd.get(), 4), 0);
    return fd;
}

TEST(DisplayProbe, ATableOfEnvironments)
{
    char tmpl[] = "/tmp/velko-probe-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string dir = tmpl;
    const velko::UniqueFd x = listening(dir + "/x");
    const velko::UniqueFd wayland = listening(dir + "/wayland-7");
    struct Case
    {
        const char *platform, *display, *wayland, *runtime;
        bool reachable;
    };
    const std::string xDisplay = dir + "/x:0";
    const std::string deadDisplay = dir + "/none:0";
    const std::string waylandPath = dir + "/wayland-7";
    const Case cases[] = {
        {"", "", "", "", false},                                   // a CI job: nothing at all
        {"offscreen", "", "", "", true},                           // the user's platform
        {"", xDisplay.c_str(), "", "", true},                      // an X server listening
        {"", deadDisplay.c_str(), "", "", false},                  // a stale DISPLAY
        {"", ":65000", "", "", false},                             // no such local server
        {"", "", waylandPath.c_str(), "", true},                   // Wayland by its path
        {"", "", "wayland-7", dir.c_str(), true},                  // by its name
        {"", "", "wayland-9", dir.c_str(), false},                 // a compositor gone
        {"", deadDisplay.c_str(), waylandPath.c_str(), "", false}, // X is what would be used
        {"", "elsewhere:0", "", "", true},                         // over the network: left to it
        {"wayland", "", "", "", false},
        {"xcb", xDisplay.c_str(), "", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.platform) + "|" + c.display + "|" + c.wayland + "|" + c.runtime);
        const std::pair<const char *, const char *> env[] = {{"QT_QPA_PLATFORM", c.platform},
                                                             {"DISPLAY", c.display},
                                                             {"WAYLAND_DISPLAY", c.wayland},
                                                             {"XDG_RUNTIME_DIR", c.runtime}};
        for (const auto &[name, value] : env) {
            if (*value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        EXPECT_EQ(velkowin::displayReachable(), c.reachable);
    }
    unlink((dir + "/x").c_str());
    unlink(waylandPath.c_str());
    rmdir(dir.c_str());
}

} // namespace
