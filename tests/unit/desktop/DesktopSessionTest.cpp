// The platform the tool and the device ask Qt for, for each kind of session they may start in.
#include "DesktopSession.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <ostream>

namespace {

struct Case
{
    const char *name;
    desktop::Session session;
    const char *platform; // empty: Qt's own choice
};

const Case cases[] = {
    {"XSession", {"", ":0", "", "x11", false}, ""},
    {"WaylandSessionWithXwayland", {"", ":0", "wayland-0", "wayland", false}, "xcb"},
    {"WaylandDisplayWithoutSessionType", {"", ":1", "wayland-1", "", false}, "xcb"},
    {"WaylandSessionTypeWithXOnly", {"", ":0", "", "wayland", false}, "xcb"},
    {"WaylandWithoutXDisplay", {"", "", "wayland-0", "wayland", false}, "wayland"},
    {"WestonStartedByHand", {"", "", "wayland-1", "", false}, "wayland"},
    {"UserChoseWayland", {"wayland", ":0", "wayland-0", "wayland", false}, ""},
    {"UserChoseOffscreen", {"offscreen", "", "wayland-0", "", false}, ""},
    {"PlatformArgument", {"", ":0", "wayland-0", "wayland", true}, ""},
    {"NoDisplayAtAll", {"", "", "", "", false}, ""},
    {"TtySession", {"", "", "", "tty", false}, ""},
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

class Platform : public testing::TestWithParam<Case>
{
};

TEST_P(Platform, IsChosenForTheSession)
{
    EXPECT_EQ(desktop::platformFor(GetParam().session), QByteArray(GetParam().platform));
}

INSTANTIATE_TEST_SUITE_P(Sessions, Platform, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST(Platform, ArgumentIsFoundInEitherSpelling)
{
    for (const char *spelling : {"-platform", "--platform"}) {
        const char *argv[] = {"prog", "--socket", "/x", spelling, "wayland"};
        EXPECT_TRUE(desktop::Session::current(5, argv).platformArgument) << spelling;
    }
    const char *argv[] = {"prog", "--socket", "-platformish"};
    EXPECT_FALSE(desktop::Session::current(3, argv).platformArgument);
}

TEST(Platform, IsSetInTheEnvironmentTheDeviceInherits)
{
    const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"),
                                qgetenv("WAYLAND_DISPLAY")};
    qunsetenv("QT_QPA_PLATFORM");
    qputenv("DISPLAY", ":5");
    qputenv("WAYLAND_DISPLAY", "wayland-5");
    char prog[] = "prog";
    char *argv[] = {prog};
    desktop::choosePlatform(1, argv);
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb");
    // What the user chose stays.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    desktop::choosePlatform(1, argv);
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");

    const char *names[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}

} // namespace
