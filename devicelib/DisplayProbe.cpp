#include "DisplayProbe.h"

#include "UniqueFd.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace velkowin {

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// A local socket something accepts at; abstract names start with '@'.
bool accepts(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool abstract = path.starts_with('@');
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (abstract)
        address.sun_path[0] = '\0';
    const velko::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    return fd && ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), length) == 0;
}

bool xReachable(const std::string &display)
{
    if (display.starts_with('/'))
        return accepts(display.substr(0, display.rfind(':')));
    const auto colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix")
        return true; // over the network: the device finds out itself
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    const std::string socket = "/tmp/.X11-unix/X" + number;
    return accepts("@" + socket) || accepts(socket);
}

bool waylandReachable(const std::string &name)
{
    if (name.starts_with('/'))
        return accepts(name);
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    return !runtime.empty() && accepts(runtime + "/" + name);
}

} // namespace

bool displayReachable()
{
    const std::string platform = environment("QT_QPA_PLATFORM");
    const std::string display = environment("DISPLAY");
    const std::string wayland = environment("WAYLAND_DISPLAY");
    if (platform.starts_with("wayland"))
        return waylandReachable(wayland.empty() ? "wayland-0" : wayland);
    if (!platform.empty() && !platform.starts_with("xcb"))
        return true; // offscreen, vnc, …: the user's choice
    if (!display.empty() || platform.starts_with("xcb"))
        return xReachable(display);
    return !wayland.empty() && waylandReachable(wayland);
}

} // namespace velkowin
