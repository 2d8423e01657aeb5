// The virtual device's socket server in this process, against peers that misbehave: one that
// never reads what it is sent, ones that never say HELLO or greet with another protocol, more
// of them than the device serves, control connections that idle or stop halfway through a
// line, one that stops sending before it reads its answers, and a device out of file
// descriptors. And the STATE answer: each field tells its own fact, and the protocol's document
// names the fields the device sends.
#include "DeviceServer.h"
#include "Sanitizers.h"
#include "StateFields.h"
#include "TimeBounds.h"
#include "UniqueFd.h"
#include "VelkoProtocol.h"
#include "VelkoSocket.h"
#include "Wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// What the device does at once must be seen before the deadline it would otherwise wait for
// (a new connection's hello deadline, or a refused peer's closing deadline): as much of that
// time as still tells the two apart. The machine's allowance cannot stretch it further.
constexpr int AtOnceMs =
    std::min(DeviceServer::HelloDeadlineMs, DeviceServer::ClosingDeadlineMs) * 3 / 4;
// What the device does at a deadline is seen within three of them, and the machine's
// allowance.
const int PastHelloDeadlineMs =
    TimeBounds::withinMs(3 * std::chrono::milliseconds(DeviceServer::HelloDeadlineMs));
// How long the out-of-descriptors device is watched, and how often at most its event loop may
// wake up meanwhile: about once per accept pause, and for the connections' timers; twenty
// times the pauses still tells it from a device that retries at once (thousands).
constexpr int WatchOutOfDescriptorsMs = 500;
constexpr int MostWakeUps = 20 * WatchOutOfDescriptorsMs / DeviceServer::AcceptPauseMs;

// What the peer at fd sees now: 1 when the device closed the connection (after any data it
// sent), 0 while it stays open.
int closedByDevice(int fd)
{
    char data[4096];
    while (true) {
        const ssize_t n = recv(fd, data, sizeof data, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return 1;
        if (n < 0)
            return 0;
    }
}

// Reads from fd, running the device meanwhile, until a line equal to want arrives.
bool readLine(int fd, velko::LineBuffer &lines, const std::string &want, int timeoutMs = 5000)
{
    bool found = false;
    velko::test::waitFor(
        [&] {
            char data[4096];
            const ssize_t n = recv(fd, data, sizeof data, MSG_DONTWAIT);
            if (n > 0) {
                for (const auto &line : lines.feed(std::string_view(data, std::size_t(n))))
                    found = found || line == want;
            }
            return found;
        },
        timeoutMs);
    return found;
}

// Everything the peer at fd receives until the device closes the connection, running the
// device meanwhile; nullopt when it is still open after timeoutMs.
std::optional<std::vector<std::string>> linesUntilClosed(int fd, int timeoutMs = 5000)
{
    velko::LineBuffer buffer;
    std::vector<std::string> lines;
    bool closed = false;
    velko::test::waitFor(
        [&] {
            char data[4096];
            const ssize_t n = recv(fd, data, sizeof data, MSG_DONTWAIT);
            if (n > 0) {
                for (auto &line : buffer.feed(std::string_view(data, std::size_t(n))))
                    lines.push_back(std::move(line));
            }
            closed = n == 0 || (n < 0 && errno == ECONNRESET);
            return closed;
        },
        timeoutMs);
    if (!closed)
        return std::nullopt;
    return lines;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Asks the control connection at fd for STATE until test accepts the answer's fields (in the
// order sent) or timeoutMs passes, running the device meanwhile; the last answer.
Fields stateUntil(int fd, const std::function<bool(const Fields &)> &test, int timeoutMs = 5000)
{
    velko::LineBuffer lines;
    Fields fields;
    bool asked = false;
    velko::test::waitFor(
        [&] {
            if (!asked)
                asked = velko::sendAll(fd, "STATE\n", 1000);
            char data[4096];
            const ssize_t n = recv(fd, data, sizeof data, MSG_DONTWAIT);
            if (n <= 0)
                return false;
            for (const auto &line : lines.feed(std::string_view(data, std::size_t(n)))) {
                const auto message = velko::parseMessage(line);
                if (!message || message->verb != velko::Verb::State)
                    continue;
                asked = false;
                fields.clear();
                for (const std::string &field : message->args) {
                    const auto eq = field.find('=');
                    fields.emplace_back(field.substr(0, eq),
                                        eq == std::string::npos ? "" : field.substr(eq + 1));
                }
                if (test(fields))
                    return true;
            }
            return false;
        },
        timeoutMs);
    return fields;
}

std::vector<std::string> tableNames()
{
    std::vector<std::string> names;
    for (const velkopad::StateField &field : velkopad::StateFields)
        names.emplace_back(field.name);
    return names;
}

class DeviceServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("velkopad.sock")).toStdString();
        QString error;
        ASSERT_TRUE(server.listen(path, &error)) << error.toStdString();
    }
    int connectPeer()
    {
        const int fd = velko::connectSocket(path);
        if (fd >= 0)
            peers.emplace_back(fd);
        return fd;
    }
    // A peer that said HELLO in this role and was answered.
    int greeted(const char *role)
    {
        const int fd = connectPeer();
        EXPECT_GE(fd, 0);
        velko::LineBuffer lines;
        EXPECT_TRUE(velko::sendAll(fd, std::string("HELLO 1 ") + role + "\n", 1000));
        EXPECT_TRUE(readLine(fd, lines, "HELLO 1 DEVICE")) << role;
        return fd;
    }

    QTemporaryDir dir;
    std::string path;
    velkopad::VelkoPadModel model;
    DeviceServer server{model};
    std::vector<velko::UniqueFd> peers;
};

TEST_F(DeviceServerTest, APeerThatNeverReadsIsDroppedOnceItsOutputPassesTheLimit)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    peers.emplace_back(pair[1]);
    server.serve(pair[0]);
    ASSERT_TRUE(velko::sendAll(pair[1], "HELLO 1 HOST\nREADER 1\n", 1000));
    velko::LineBuffer lines;
    ASSERT_TRUE(readLine(pair[1], lines, "HELLO 1 DEVICE"));
    ASSERT_TRUE(velko::test::waitFor([&] { return model.reader(); }, 5000));

    // Each card is a long MCR line; the peer reads none of them.
    const velkopad::Card card{std::string(76, 'A'), std::string(37, '1'), std::string(104, '2')};
    int swipes = 0;
    while (server.hostCount() == 1 && swipes < 20000) {
        ASSERT_TRUE(model.swipe(card, false));
        if (++swipes % 50 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(server.hostCount(), 0) << swipes << " cards sent to a peer that reads nothing";
    // What the socket holds and the device's 256 KiB: far fewer cards than were offered.
    EXPECT_LT(swipes, 5000);
    EXPECT_TRUE(velko::test::waitFor([&] { return closedByDevice(pair[1]) == 1; }, 5000));
}

// Unplugged, a program's connection ends at its HELLO with not a byte from the device, so the
// library can never take it for a device that answered (and backs off between attempts);
// plugged back, the next attempt is served.
TEST_F(DeviceServerTest, UnpluggedTheDeviceClosesAProgramAtItsHelloWithoutAWord)
{
    server.setPlugged(false);
    const int host = connectPeer();
    ASSERT_GE(host, 0);
    ASSERT_TRUE(velko::sendAll(host, "HELLO 1 HOST\nRESET\n", 1000));
    std::string received;
    ASSERT_TRUE(velko::test::waitFor(
        [&] {
            char data[256];
            const ssize_t n = recv(host, data, sizeof data, MSG_DONTWAIT);
            if (n > 0)
                received.append(data, std::size_t(n));
            return n == 0 || (n < 0 && errno == ECONNRESET);
        },
        AtOnceMs));
    EXPECT_EQ(received, "");
    EXPECT_EQ(server.hostCount(), 0);

    server.setPlugged(true);
    const int again = connectPeer();
    ASSERT_GE(again, 0);
    ASSERT_TRUE(velko::sendAll(again, "HELLO 1 HOST\n", 1000));
    velko::LineBuffer lines;
    EXPECT_TRUE(readLine(again, lines, "HELLO 1 DEVICE"));
    EXPECT_EQ(server.hostCount(), 1);
}

// A device started on demand that is slow to start (its event loop first runs after its idle
// time is over) serves the program already knocking instead of ending under it; with no
// program at all it still ends.
TEST_F(DeviceServerTest, OnDemandDeviceServesTheProgramThatStartedItHoweverLateItRuns)
{
    int ended = 0;
    QObject::connect(&server, &DeviceServer::idleEnded, [&] { ++ended; });
    server.setOnDemand(true);
    const int host = connectPeer();
    ASSERT_GE(host, 0);
    ASSERT_TRUE(velko::sendAll(host, "HELLO 1 HOST\n", 1000));
    // The device busy making its window, its event loop not yet run.
    std::this_thread::sleep_for(std::chrono::milliseconds(DeviceServer::OnDemandIdleMs + 300));
    velko::LineBuffer lines;
    EXPECT_TRUE(readLine(host, lines, "HELLO 1 DEVICE"));
    EXPECT_EQ(server.hostCount(), 1);
    EXPECT_EQ(ended, 0);

    // The program goes: the device ends once its idle time is over.
    peers.clear();
    EXPECT_TRUE(velko::test::waitFor(
        [&] { return ended > 0; },
        TimeBounds::withinMs(std::chrono::milliseconds(DeviceServer::OnDemandIdleMs))));
}

TEST_F(DeviceServerTest, SilentConnectionsAreCappedAndClosedAtTheHelloDeadline)
{
    const int extra = 4;
    for (int i = 0; i < DeviceServer::MaxGreeting + extra; ++i) {
        ASSERT_GE(connectPeer(), 0);
        QCoreApplication::processEvents(); // accepted before the listen queue fills
    }
    // The device keeps as many as it serves and closes the rest at once, long before the
    // deadline.
    const auto closedCount = [&] {
        int closed = 0;
        for (const velko::UniqueFd &fd : peers)
            closed += closedByDevice(fd.get());
        return closed;
    };
    EXPECT_TRUE(velko::test::waitFor([&] { return closedCount() >= extra; }, AtOnceMs));
    EXPECT_EQ(closedCount(), extra);
    EXPECT_EQ(server.connectionCount(), DeviceServer::MaxGreeting);

    // A peer that did say HELLO outlives the deadline; the silent ones do not.
    ASSERT_TRUE(
        velko::test::waitFor([&] { return server.connectionCount() == 0; }, PastHelloDeadlineMs));
    const int control = connectPeer();
    ASSERT_GE(control, 0);
    ASSERT_TRUE(velko::sendAll(control, "HELLO 1 CONTROL\n", 1000));
    velko::LineBuffer lines;
    ASSERT_TRUE(readLine(control, lines, "HELLO 1 DEVICE"));
    velko::test::waitFor([] { return false; }, DeviceServer::HelloDeadlineMs + 500);
    ASSERT_TRUE(velko::sendAll(control, "CLEARCOVERAGE\n", 1000));
    EXPECT_TRUE(readLine(control, lines, "OK"));
    EXPECT_EQ(server.connectionCount(), 1);
}

// A greeting in another protocol version or role is refused with one line saying why, and the
// connection closed: a program of another version never passes for a program of this one.
TEST_F(DeviceServerTest, AGreetingInAnotherVersionOrRoleIsRefusedWithALine)
{
    struct Case
    {
        const char *hello;
        const char *answer; // the start of the one line the device sends
        bool served;
    };
    const Case cases[] = {
        {"HELLO 7 HOST", "ERR vers%C3%A3o%207%20do%20protocolo%20n%C3%A3o%20suportada", false},
        {"HELLO 999 CONTROL", "ERR vers%C3%A3o%20999%20do%20protocolo", false},
        {"HELLO 1 DEVICE", "ERR papel%20desconhecido%20\"DEVICE\"", false},
        {"HELLO 1 HOST", "HELLO 1 DEVICE", true},
        {"HELLO 1 CONTROL", "HELLO 1 DEVICE", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hello);
        const int fd = connectPeer();
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(velko::sendAll(fd, std::string(c.hello) + "\nRESET\nSTATE\n", 1000));
        if (c.served) {
            velko::LineBuffer lines;
            EXPECT_TRUE(readLine(fd, lines, c.answer));
            continue;
        }
        const auto lines = linesUntilClosed(fd, AtOnceMs);
        ASSERT_TRUE(lines) << "still open";
        ASSERT_EQ(lines->size(), 1u);
        EXPECT_TRUE(lines->front().starts_with(c.answer)) << lines->front();
        EXPECT_EQ(server.hostCount(), 0);
    }
    EXPECT_EQ(server.hostCount(), 1);
}

// Control connections, however many, idle or stuck halfway through a line, never shut a
// program out; one past their own cap is told the device is busy; and each gives its slot
// back at its idle deadline, while one that keeps sending lines stays.
TEST_F(DeviceServerTest, ControlConnectionsNeverShutOutProgramsAndIdleOnesAreClosed)
{
    // Short for a test, yet long enough that the busy connection, which sends a line every
    // quarter of it, never misses it on a busy machine.
    const int idleMs = 2 * int(TimeBounds::scaled(TimeBounds::MachineAllowance).count());
    server.setControlIdleMs(idleMs);
    std::vector<int> controls;
    for (int i = 0; i < DeviceServer::MaxControls; ++i)
        controls.push_back(greeted("CONTROL"));
    ASSERT_EQ(server.controlCount(), DeviceServer::MaxControls);
    ASSERT_TRUE(velko::sendAll(controls[0], "STA", 1000)); // half a line, never finished

    const int refused = connectPeer();
    ASSERT_GE(refused, 0);
    ASSERT_TRUE(velko::sendAll(refused, "HELLO 1 CONTROL\n", 1000));
    const auto answer = linesUntilClosed(refused, AtOnceMs);
    ASSERT_TRUE(answer) << "still open";
    ASSERT_EQ(answer->size(), 1u);
    EXPECT_TRUE(answer->front().starts_with("ERR ocupado")) << answer->front();

    greeted("HOST");
    EXPECT_EQ(server.hostCount(), 1);

    // One control connection keeps sending whole lines, well within the deadline.
    const int busy = controls.back();
    velko::LineBuffer busyLines;
    QElapsedTimer since;
    since.start();
    int answered = 0;
    const bool othersClosed = velko::test::waitFor(
        [&] {
            if (since.elapsed() > idleMs / 4) {
                since.restart();
                EXPECT_TRUE(velko::sendAll(busy, "CLEARCOVERAGE\n", 1000));
                answered += readLine(busy, busyLines, "OK") ? 1 : 0;
            }
            return server.controlCount() == 1;
        },
        idleMs * 20);
    EXPECT_TRUE(othersClosed) << server.controlCount() << " control connections left";
    EXPECT_GT(answered, 0);
    for (std::size_t i = 0; i + 1 < controls.size(); ++i)
        EXPECT_EQ(closedByDevice(controls[i]), 1) << i;
    EXPECT_EQ(closedByDevice(busy), 0);
    EXPECT_EQ(server.hostCount(), 1); // a program has no idle deadline
    greeted("CONTROL");
}

// A control connection that stops sending after its commands (shutdown(SHUT_WR)) still gets
// every answer, and then the device closes it.
TEST_F(DeviceServerTest, APeerThatStopsSendingStillGetsItsAnswers)
{
    const int fd = connectPeer();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(velko::sendAll(fd, "HELLO 1 CONTROL\nPRESS F1\nPRESS F99\nSTATE\n", 1000));
    ASSERT_EQ(shutdown(fd, SHUT_WR), 0);
    const auto lines = linesUntilClosed(fd);
    ASSERT_TRUE(lines) << "still open";
    ASSERT_EQ(lines->size(), 4u);
    EXPECT_EQ((*lines)[0], "HELLO 1 DEVICE");
    EXPECT_EQ((*lines)[1], "OK");
    EXPECT_EQ((*lines)[2], "ERR tecla%20desconhecida");
    EXPECT_TRUE((*lines)[3].starts_with("STATE line1=")) << (*lines)[3];
    EXPECT_TRUE(velko::test::waitFor([&] { return server.connectionCount() == 0; }, 5000));
}

// Each field of the STATE answer follows its own fact: every change below, by the program, a
// control connection or the device's own settings, shows in the fields named and in no other.
// Every answer holds the table's fields in order, each value one its kind allows.
TEST_F(DeviceServerTest, EachStateFieldTellsItsOwnFact)
{
    const int host = greeted("HOST");
    const int control = greeted("CONTROL");
    const auto send = [](int fd, velko::Verb verb, const std::vector<std::string> &args = {}) {
        return [=] { EXPECT_TRUE(velko::sendAll(fd, velko::formatMessage(verb, args), 1000)); };
    };
    const auto wellFormed = [](const Fields &fields) {
        std::vector<std::string> names;
        for (const auto &[name, value] : fields) {
            names.push_back(name);
            const velkopad::StateField *field = velkopad::stateField(name);
            EXPECT_TRUE(field && velkopad::validStateValue(field->kind, value))
                << name << "=" << value;
        }
        EXPECT_EQ(names, tableNames());
    };
    Fields before = stateUntil(control, [](const Fields &f) { return !f.empty(); });
    wellFormed(before);
    const std::map<std::string, std::string> fresh(before.begin(), before.end());
    EXPECT_EQ(fresh.at("hosts"), "1");
    EXPECT_EQ(fresh.at("kbd"), "1");
    EXPECT_EQ(fresh.at("row"), "1");
    EXPECT_EQ(fresh.at("keymap"), "");
    ASSERT_TRUE(fresh.at("uncovered").starts_with("F1,F2,"));

    const std::string blank20(20, ' ');
    QFile map(dir.filePath(QStringLiteral("lab.json")));
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.write("{\"F2\": \"x\"}");
    map.close();
    using velko::Verb;
    struct Case
    {
        const char *what;
        std::function<void()> change;
        std::map<std::string, std::string> fields; // what changes; the rest stays
    };
    const Case cases[] = {
        {"BEEP", send(host, Verb::Beep, {"1"}), {{"buzzer", "1"}}},
        {"KEYBEEP", send(host, Verb::KeyBeep, {"1"}), {{"keybeep", "1"}}},
        {"READER", send(host, Verb::Reader, {"1"}), {{"reader", "1"}}},
        {"PIN", send(host, Verb::Pin, {"1"}), {{"pin", "1"}}},
        {"ECHO 0", send(host, Verb::Echo, {"0", "1"}), {{"echo", "1"}}},
        {"ECHO 1", send(host, Verb::Echo, {"1", "1"}), {{"echoast", "1"}}},
        {"ECHOINT", send(host, Verb::EchoInt, {"1"}), {{"echoint", "1"}}},
        {"KBD", send(host, Verb::Kbd, {"0"}), {{"kbd", "0"}}},
        {"NUMLOCK", send(host, Verb::NumLock), {{"numlock", "1"}}},
        {"CAPSLOCK", send(host, Verb::CapsLock), {{"capslock", "1"}}},
        {"SCROLL", send(control, Verb::Scroll, {"1"}), {{"scroll", "1"}}},
        {"WIDTH",
         send(control, Verb::Width, {"20"}),
         {{"width", "20"}, {"line1", blank20}, {"line2", blank20}}},
        {"GOTO", send(host, Verb::GoTo, {"2", "3"}), {{"row", "2"}, {"column", "3"}}},
        {"STR",
         send(host, Verb::Str, {"Ol\xe1"}),
         {{"line2", "  Ol\xe1" + std::string(15, ' ')}, {"column", "6"}}},
        // The keyboard is disabled: the key sends nothing, but counts as pressed.
        {"PRESS",
         send(control, Verb::Press, {"F1"}),
         {{"covered", "1"}, {"uncovered", fresh.at("uncovered").substr(3)}}},
        {"SWIPE",
         send(control, Verb::Swipe, {"", "4111111111111111=29121010000000000", ""}),
         {{"swipes", "1"}}},
        {"key map",
         [&] {
             auto loaded = velkopad::KeyMap::load(map.fileName().toStdString(), nullptr);
             ASSERT_TRUE(loaded);
             model.setKeyMap(std::move(*loaded));
         },
         {{"keymap", "lab.json"}}},
        // No desktop keyboard here: the mode is set, and no way is open.
        {"KEYSTO", send(control, Verb::KeysTo, {"desktop"}), {{"keysto", "desktop"}}},
        // The cable carries the power: the display blank and every switch off with it.
        {"UNPLUG",
         send(control, Verb::Unplug),
         {{"plugged", "0"},
          {"hosts", "0"},
          {"buzzer", "0"},
          {"keybeep", "0"},
          {"reader", "0"},
          {"pin", "0"},
          {"echo", "0"},
          {"echoast", "0"},
          {"echoint", "0"},
          {"numlock", "0"},
          {"capslock", "0"},
          {"row", "1"},
          {"column", "1"},
          {"line2", blank20}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> want(before.begin(), before.end());
        for (const auto &[name, value] : c.fields) {
            ASSERT_TRUE(want.contains(name)) << name;
            ASSERT_NE(want[name], value) << name << " already holds it";
            want[name] = value;
        }
        c.change();
        const Fields after = stateUntil(control, [&](const Fields &f) {
            return std::all_of(c.fields.begin(), c.fields.end(), [&](const auto &changed) {
                const std::pair<std::string, std::string> field = changed;
                return std::find(f.begin(), f.end(), field) != f.end();
            });
        });
        wellFormed(after);
        const std::map<std::string, std::string> now(after.begin(), after.end());
        EXPECT_EQ(now, want);
        before = after;
    }
}

// A desktop keyboard that keeps what it types; it fails to open, or to type one byte, when
// told to.
class FakeDesktopKeyboard : public velkopad::DesktopKeyboard
{
public:
    std::optional<std::string> open(std::string *why) override
    {
        if (!openFailure.empty()) {
            *why = openFailure;
            return std::nullopt;
        }
        isOpen_ = true;
        return "xtest";
    }
    bool isOpen() const override { return isOpen_; }
    void close() override { isOpen_ = false; }
    bool type(unsigned char ch, std::string *why) override
    {
        if (ch == failOn) {
            *why = "a tela X recusou a tecla";
            return false;
        }
        typed += char(ch);
        typedSince = true;
        return true;
    }
    void whenTyped(std::function<void(const std::string &)> done) override
    {
        if (hold && std::exchange(typedSince, false))
            held.push_back(std::move(done));
        else
            done({});
    }

    // With hold, the keys' answers wait until the test gives them.
    bool hold = false;
    std::vector<std::function<void(const std::string &)>> held;
    bool typedSince = false;
    std::string openFailure;
    unsigned char failOn = 0;
    std::string typed;
    bool isOpen_ = false;
};

// In desktop mode the keys go to the desktop alone (a program gets no KEY, so a program that
// has the focus never gets a key twice); back in program mode they go to the programs again. A
// key that did not reach the desktop, or a desktop mode with no way out, is the command's
// failure, with the reason.
TEST_F(DeviceServerTest, InDesktopModeTheKeysGoToTheDesktopAloneAndWhatFailsIsSaid)
{
    FakeDesktopKeyboard desktop;
    server.setDesktopKeyboard(&desktop);
    const int host = greeted("HOST");
    const int control = greeted("CONTROL");
    velko::LineBuffer hostLines, controlLines;
    const auto answer = [&](const std::string &command) {
        EXPECT_TRUE(velko::sendAll(control, command + "\n", 1000));
        std::string got;
        velko::test::waitFor(
            [&] {
                char data[4096];
                const ssize_t n = recv(control, data, sizeof data, MSG_DONTWAIT);
                if (n > 0) {
                    for (const auto &line :
                         controlLines.feed(std::string_view(data, std::size_t(n))))
                        got = line;
                }
                return !got.empty();
            },
            5000);
        return got;
    };

    EXPECT_EQ(answer("KEYSTO desktop"), "OK");
    EXPECT_EQ(model.desktopWay(), "xtest");
    EXPECT_EQ(answer("TYPE ab%0D"), "OK");
    EXPECT_EQ(desktop.typed, "ab\r");
    desktop.failOn = 'c';
    EXPECT_EQ(answer("TYPE abc"), "ERR a%20tela%20X%20recusou%20a%20tecla");
    EXPECT_EQ(answer("KEYSTO sideways"), "ERR modo%20program%20ou%20desktop");
    EXPECT_EQ(answer("KEYSTO program"), "OK");
    EXPECT_FALSE(desktop.isOpen());
    EXPECT_EQ(model.desktopWay(), "");
    // The program's first KEY is the one typed now: none of the desktop's came its way.
    EXPECT_EQ(answer("TYPE d"), "OK");
    EXPECT_TRUE(readLine(host, hostLines, "KEY 68 100"));
    EXPECT_EQ(desktop.typed, "ab\rab");

    EXPECT_EQ(answer("CLEARCOVERAGE"), "OK");
    desktop.openFailure = "modo desktop sem saída: DISPLAY não definido";
    const std::string refused =
        "ERR modo%20desktop%20sem%20sa%C3%ADda:%20DISPLAY%20n%C3%A3o%20definido";
    EXPECT_EQ(answer("KEYSTO desktop"), refused);
    EXPECT_EQ(model.keysTo(), velkopad::KeysTo::Desktop);
    EXPECT_EQ(server.desktopProblem(), desktop.openFailure);
    EXPECT_EQ(answer("PRESS F1"), refused);
    EXPECT_EQ(answer("TYPE a"), refused);
    EXPECT_FALSE(model.covered(0)) << "a key was pressed with no way out";
    // A way that opens later is taken at the next key.
    desktop.openFailure.clear();
    EXPECT_EQ(answer("PRESS F1"), "OK");
    EXPECT_EQ(server.desktopProblem(), "");
    EXPECT_EQ(desktop.typed, "ab\raba");
    server.setDesktopKeyboard(nullptr); // it goes before the server
}

// Keys typed into the desktop take the time the display takes: the command's answer waits for
// them, the device answers other connections meanwhile, and the lines the same connection sends
// meanwhile are taken in order once the answer is out. A display that goes away is in the state
// and on the events, and back once it answers again.
TEST_F(DeviceServerTest, WhileKeysAreTypedTheDeviceAnswersOthersAndTheConnectionsLinesWait)
{
    FakeDesktopKeyboard desktop;
    desktop.hold = true;
    server.setDesktopKeyboard(&desktop);
    const int typing = greeted("CONTROL");
    const int other = greeted("CONTROL");
    velko::LineBuffer typingLines, otherLines;
    const auto nothingYet = [](int fd) {
        char c;
        return recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN;
    };
    ASSERT_TRUE(velko::sendAll(typing, "KEYSTO desktop\n", 1000));
    ASSERT_TRUE(readLine(typing, typingLines, "OK"));

    ASSERT_TRUE(velko::sendAll(typing, "TYPE ab\nPRESS F1\nKEYSTO sideways\n", 1000));
    ASSERT_TRUE(velko::sendAll(other, "KEYSTO sideways\n", 1000));
    EXPECT_TRUE(readLine(other, otherLines, "ERR modo%20program%20ou%20desktop"));
    // The other connection was answered after the typing one's lines were read: those wait.
    EXPECT_TRUE(nothingYet(typing));
    ASSERT_EQ(desktop.held.size(), 1U);
    EXPECT_EQ(desktop.typed, "ab");

    // The first command's keys fail; the second's are typed; then the third is taken.
    std::exchange(desktop.held, {})[0]("a tela X recusou a tecla");
    EXPECT_TRUE(readLine(typing, typingLines, "ERR a%20tela%20X%20recusou%20a%20tecla"));
    ASSERT_TRUE(velko::test::waitFor([&] { return desktop.held.size() == 1; }, 5000));
    EXPECT_TRUE(nothingYet(typing));
    std::exchange(desktop.held, {})[0]({});
    std::vector<std::string> answers;
    velko::test::waitFor(
        [&] {
            char data[4096];
            const ssize_t n = recv(typing, data, sizeof data, MSG_DONTWAIT);
            if (n > 0) {
                for (auto &line : typingLines.feed(std::string_view(data, std::size_t(n))))
                    answers.push_back(std::move(line));
            }
            return answers.size() >= 2;
        },
        5000);
    EXPECT_EQ(answers, (std::vector<std::string>{"OK", "ERR modo%20program%20ou%20desktop"}));

    using Fault = velkopad::DesktopKeyboard::Fault;
    const auto faultIs = [](const std::string &value) {
        return [value](const Fields &fields) {
            return std::find(fields.begin(), fields.end(),
                             std::pair<std::string, std::string>("keysfault", value)) !=
                   fields.end();
        };
    };
    desktop.isOpen_ = false;
    desktop.onFault(Fault::Gone, "a tela X \":9\" fechou");
    EXPECT_TRUE(faultIs("gone")(stateUntil(other, faultIs("gone"))));
    EXPECT_EQ(model.desktopWay(), "");
    EXPECT_EQ(server.desktopProblem(), "a tela X \":9\" fechou");
    ASSERT_TRUE(velko::sendAll(typing, "PRESS F2\n", 1000));
    ASSERT_TRUE(velko::test::waitFor([&] { return desktop.held.size() == 1; }, 5000))
        << "the way was not opened again";
    std::exchange(desktop.held, {})[0]({});
    EXPECT_TRUE(readLine(typing, typingLines, "OK"));
    desktop.onFault(Fault::None, {});
    EXPECT_TRUE(faultIs("")(stateUntil(other, faultIs(""))));
    EXPECT_EQ(server.desktopProblem(), "");
    const auto &log = server.events().log();
    int faults = 0;
    for (std::uint64_t seq = log.firstSeq(); seq < log.nextSeq(); ++seq)
        faults += log.find(seq)->type == "keysfault";
    EXPECT_EQ(faults, 2) << "the fault and its end are two keysfault events";
    server.setDesktopKeyboard(nullptr);
}

// PROTOCOL.md is written by hand: its STATE entry names exactly the fields the device sends,
// in the same order.
TEST(StateFields, TheProtocolDocumentNamesEveryFieldInOrder)
{
    std::ifstream doc(VELKO_PROTOCOL_DOC);
    ASSERT_TRUE(doc) << VELKO_PROTOCOL_DOC;
    std::string row;
    for (std::string line; std::getline(doc, line);) {
        if (line.starts_with("| `STATE` |"))
            row = line;
    }
    const std::size_t list = row.find("fields:");
    ASSERT_NE(list, std::string::npos) << "no STATE entry with its fields";
    // The words in backquotes outside the parentheses that tell about them.
    std::vector<std::string> names;
    int depth = 0;
    for (std::size_t i = list; i < row.size(); ++i) {
        if (row[i] == '(' || row[i] == ')') {
            depth += row[i] == '(' ? 1 : -1;
        } else if (row[i] == '`') {
            const std::size_t end = row.find('`', i + 1);
            ASSERT_NE(end, std::string::npos);
            if (depth == 0)
                names.push_back(row.substr(i + 1, end - i - 1));
            i = end;
        }
    }
    EXPECT_EQ(names, tableNames());
}

TEST_F(DeviceServerTest, OutOfDescriptorsTheDevicePausesInsteadOfSpinningAndRecovers)
{
    if (UnderAsan)
        GTEST_SKIP() << NoDescriptorsUnderSanitizers;
    // Silent connections the device has accepted, and one more socket not yet connected.
    for (int i = 0; i < 4; ++i)
        ASSERT_GE(connectPeer(), 0);
    ASSERT_TRUE(velko::test::waitFor([&] { return server.connectionCount() == 4; }, 5000));
    const int waiting = velko::connectSocket(path);
    ASSERT_GE(waiting, 0);
    peers.emplace_back(waiting);
    // The device's next accept finds no free descriptor: a low limit, and every descriptor
    // under it taken.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<velko::UniqueFd> fillers;
    for (int fd; (fd = dup(waiting)) >= 0;)
        fillers.emplace_back(fd);
    ASSERT_EQ(errno, EMFILE);
    ASSERT_TRUE(velko::sendAll(waiting, "HELLO 1 CONTROL\n", 1000));

    // Each time the event loop wakes up counts: a device retrying a failed accept at once wakes
    // up thousands of times in half a second.
    int wakeUps = 0;
    const auto counter = QObject::connect(QAbstractEventDispatcher::instance(),
                                          &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
    QEventLoop loop;
    QTimer::singleShot(WatchOutOfDescriptorsMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counter);
    std::printf("event loop wake-ups in %d ms out of descriptors: %d\n", WatchOutOfDescriptorsMs,
                wakeUps);
    EXPECT_LT(wakeUps, MostWakeUps);

    // The silent connections reach their deadline, their descriptors are freed and the waiting
    // peer is served, with the limit still as tight.
    velko::LineBuffer lines;
    EXPECT_TRUE(readLine(waiting, lines, "HELLO 1 DEVICE", PastHelloDeadlineMs));
    fillers.clear();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
}

} // namespace
