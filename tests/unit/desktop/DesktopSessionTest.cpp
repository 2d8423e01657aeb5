// The platform the tool and the device ask Qt for, for each kind of session they may start in,
// and the UTF-8 character set they settle before Qt would.
#include "DesktopSession.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <clocale>
#include <map>
#include <ostream>
#include <string>

#include <langinfo.h>

namespace {

struct Case
{
    const char *name;
    desktop::Session session;
    const char *platform; // empty: Qt's own choice
    bool display;         // a display to open, or a platform the user chose
};

const Case cases[] = {
    {"XSession", {"", ":0", "", "x11", false}, "", true},
    {"WaylandSessionWithXwayland", {"", ":0", "wayland-0", "wayland", false}, "xcb", true},
    {"WaylandDisplayWithoutSessionType", {"", ":1", "wayland-1", "", false}, "xcb", true},
    {"WaylandSessionTypeWithXOnly", {"", ":0", "", "wayland", false}, "xcb", true},
    {"WaylandWithoutXDisplay", {"", "", "wayland-0", "wayland", false}, "wayland", true},
    {"WestonStartedByHand", {"", "", "wayland-1", "", false}, "wayland", true},
    {"UserChoseWayland", {"wayland", ":0", "wayland-0", "wayland", false}, "", true},
    {"UserChoseOffscreen", {"offscreen", "", "wayland-0", "", false}, "", true},
    {"PlatformArgument", {"", ":0", "wayland-0", "wayland", true}, "", true},
    {"NoDisplayAtAll", {"", "", "", "", false}, "", false},
    {"TtySession", {"", "", "", "tty", false}, "", false},
    {"DisplayArgument", {"", "", "", "", false, true}, "", true},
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

TEST_P(Platform, HasADisplayOrNot)
{
    EXPECT_EQ(desktop::hasDisplay(GetParam().session), GetParam().display);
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
    const char *withDisplay[] = {"prog", "-display", ":3"};
    EXPECT_TRUE(desktop::Session::current(3, withDisplay).displayArgument);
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

// The locale variables a case sets; every other one is unset while it runs.
using Environment = std::map<std::string, std::string>;

const char *const localeVariables[] = {
    "LANG",           "LC_ALL",     "LC_CTYPE", "LC_COLLATE",  "LC_MESSAGES",
    "LC_MONETARY",    "LC_NUMERIC", "LC_TIME",  "LC_ADDRESS",  "LC_IDENTIFICATION",
    "LC_MEASUREMENT", "LC_NAME",    "LC_PAPER", "LC_TELEPHONE"};

Environment localeEnvironment()
{
    Environment now;
    for (const char *name : localeVariables)
        if (qEnvironmentVariableIsSet(name))
            now[name] = qgetenv(name).toStdString();
    return now;
}

void setLocaleEnvironment(const Environment &environment)
{
    for (const char *name : localeVariables)
        qunsetenv(name);
    for (const auto &[name, value] : environment)
        qputenv(name.c_str(), QByteArray::fromStdString(value));
}

struct CharactersCase
{
    const char *name;
    Environment before;
    const char *chosen; // empty: nothing changes
    Environment after;
};

// The system has C.UTF-8 (glibc's own) and, where nothing was generated, no other locale.
const CharactersCase charactersCases[] = {
    {"NoLocaleSet", {}, "C.UTF-8", {{"LC_CTYPE", "C.UTF-8"}}},
    {"PosixLanguage", {{"LANG", "POSIX"}}, "C.UTF-8", {{"LANG", "POSIX"}, {"LC_CTYPE", "C.UTF-8"}}},
    // An LC_ALL would override LC_CTYPE: its locale goes to each other category instead.
    {"AllCategoriesC",
     {{"LC_ALL", "C"}, {"LANG", "C.UTF-8"}},
     "C.UTF-8",
     {{"LANG", "C.UTF-8"},
      {"LC_CTYPE", "C.UTF-8"},
      {"LC_COLLATE", "C"},
      {"LC_MESSAGES", "C"},
      {"LC_MONETARY", "C"},
      {"LC_NUMERIC", "C"},
      {"LC_TIME", "C"},
      {"LC_ADDRESS", "C"},
      {"LC_IDENTIFICATION", "C"},
      {"LC_MEASUREMENT", "C"},
      {"LC_NAME", "C"},
      {"LC_PAPER", "C"},
      {"LC_TELEPHONE", "C"}}},
    {"AlreadyUtf8", {{"LANG", "C.UTF-8"}}, "", {{"LANG", "C.UTF-8"}}},
    {"CharactersAlreadyUtf8",
     {{"LC_CTYPE", "C.utf8"}, {"LC_MESSAGES", "C"}},
     "",
     {{"LC_CTYPE", "C.utf8"}, {"LC_MESSAGES", "C"}}},
    // A locale the system lacks is left for Qt to report.
    {"MissingLocale", {{"LANG", "xx_YY.ISO-8859-1"}}, "", {{"LANG", "xx_YY.ISO-8859-1"}}},
};

void PrintTo(const CharactersCase &c, std::ostream *out)
{
    *out << c.name;
}

class Characters : public testing::TestWithParam<CharactersCase>
{
protected:
    void SetUp() override { m_saved = localeEnvironment(); }
    void TearDown() override
    {
        setLocaleEnvironment(m_saved);
        std::setlocale(LC_ALL, "C");
    }

private:
    Environment m_saved;
};

TEST_P(Characters, AreUtf8AsQtWillSetThem)
{
    const CharactersCase &c = GetParam();
    setLocaleEnvironment(c.before);
    std::setlocale(LC_ALL, "");
    const std::string messages = std::setlocale(LC_MESSAGES, nullptr);

    EXPECT_EQ(desktop::chooseUtf8Characters(), QByteArray(c.chosen));
    EXPECT_EQ(localeEnvironment(), c.after);
    // What Qt then sets from the environment: UTF-8 characters, the same messages.
    std::setlocale(LC_ALL, "C");
    if (std::setlocale(LC_ALL, "")) {
        EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
        EXPECT_EQ(std::setlocale(LC_MESSAGES, nullptr), messages);
    }
}

INSTANTIATE_TEST_SUITE_P(Environments, Characters, testing::ValuesIn(charactersCases),
                         [](const testing::TestParamInfo<CharactersCase> &info) {
                             return info.param.name;
                         });

} // namespace
