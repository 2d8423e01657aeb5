// The virtual VELKOPAD as a test instrument, against a real device started hidden with no
// display: the events a scripted program causes, read and followed; waits on a table of
// conditions, their timeout and exit status, a state that lasted a moment found afterwards;
// the lost-events line a follower that never reads gets; reset; the snapshot's pixels; JSON
// output and JSON errors with their codes; a costly expression that holds nobody up, the
// waits' memory bound, and waits from the ring's edges.
#include "DiesWithTest.h"
#include "HeadlessRun.h"
#include "UniqueFd.h"
#include "VelkoProtocol.h"
#include "VelkoSocket.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

QJsonObject object(const std::string &line)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}

std::vector<QJsonObject> jsonLines(const std::string &text)
{
    std::vector<QJsonObject> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(
            QByteArray::fromStdString(text.substr(start, nl - start)), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << text.substr(start, nl - start);
        lines.push_back(doc.object());
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

class Instrument : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("velkopad.sock"));
        device.setProcessEnvironment(headless());
        diesWithTest(device);
        device.start(QStringLiteral(VELKOPAD_PROGRAM),
                     QStringList{QStringLiteral("--hidden"), QStringLiteral("--socket"), path} +
                         deviceArgs);
        ASSERT_TRUE(device.waitForStarted(5000));
        ASSERT_EQ(ctl({QStringLiteral("--wait"), QStringLiteral("10000"), QStringLiteral("state")})
                      .status,
                  0);
    }

    void TearDown() override
    {
        if (device.state() != QProcess::NotRunning) {
            device.terminate();
            if (!device.waitForFinished(5000)) {
                device.kill();
                device.waitForFinished(5000);
            }
        }
    }

    CtlRun ctl(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(headless());
        p.start(QStringLiteral(VELKOPAD_CTL), QStringList{QStringLiteral("--socket"), path} + args);
        CtlRun run;
        if (!p.waitForStarted(5000) || !p.waitForFinished(30000))
            return run;
        run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        run.out = p.readAllStandardOutput().toStdString();
        run.err = p.readAllStandardError().toStdString();
        return run;
    }
    CtlRun ok(const QStringList &args)
    {
        CtlRun run = ctl(args);
        EXPECT_EQ(run.status, 0) << args.join(QLatin1Char(' ')).toStdString() << ": " << run.err;
        return run;
    }

    // A program's connection, as the device library makes it.
    void hostSays(const std::string &lines)
    {
        if (!host) {
            host.reset(velko::connectSocket(path.toStdString()));
            ASSERT_TRUE(host);
            ASSERT_TRUE(velko::sendAll(host.get(), "HELLO 1 HOST\n", 1000));
        }
        ASSERT_TRUE(velko::sendAll(host.get(), lines, 5000));
    }
    // The events, by number, once the device has recorded one matching the condition.
    std::vector<QJsonObject> eventsAfter(const QString &condition)
    {
        ok({QStringLiteral("wait"), QStringLiteral("--since"), QStringLiteral("1"), condition});
        return jsonLines(ok({QStringLiteral("events")}).out);
    }

    // velkopad-ctl wait in the background.
    void startWait(QProcess &waiting, const QStringList &args)
    {
        waiting.setProcessEnvironment(headless());
        waiting.start(QStringLiteral(VELKOPAD_CTL),
                      QStringList{QStringLiteral("--socket"), path, QStringLiteral("wait")} + args);
        ASSERT_TRUE(waiting.waitForStarted(5000));
    }

    QStringList deviceArgs;
    QTemporaryDir dir;
    QString path;
    QProcess device;
    velko::UniqueFd host;
};

// A program that tries to reach the device with its cable out is an event a test waits for,
// naming the program; once plugged, it connects as before.
TEST_F(Instrument, AProgramTurnedAwayWhileUnpluggedIsAnEvent)
{
    ok({QStringLiteral("unplug")});
    hostSays("");
    const auto events = eventsAfter(QStringLiteral("event=refused"));
    ASSERT_FALSE(events.empty());
    const QJsonObject &refused = events.back();
    EXPECT_EQ(refused[QStringLiteral("type")].toString(), QStringLiteral("refused"));
    EXPECT_EQ(refused[QStringLiteral("pid")].toInt(), int(getpid()));
    EXPECT_EQ(refused[QStringLiteral("call")].toString(), QStringLiteral("connect"));
    host.reset();
    ok({QStringLiteral("plug")});
    hostSays("");
    const auto after = eventsAfter(QStringLiteral("event=connect"));
    EXPECT_EQ(after.back()[QStringLiteral("type")].toString(), QStringLiteral("connect"));
}

// A device that keeps only its last 16 events.
class SmallRing : public Instrument
{
protected:
    SmallRing() { deviceArgs = {QStringLiteral("--events"), QStringLiteral("16")}; }
};

QStringList repeated(const QString &word, int times)
{
    QStringList words;
    for (int i = 0; i < times; ++i)
        words << word;
    return words;
}

TEST_F(Instrument, AScriptedProgramsEventsInOrder)
{
    hostSays("READER 1\nSTR TOTAL%2012,50\nBEEP 1\nBEEP 0\nGOTO 2 3\nFF\n");
    ok({QStringLiteral("wait"), QStringLiteral("--since"), QStringLiteral("1"),
        QStringLiteral("event=display"), QStringLiteral("line1=")});
    ok({QStringLiteral("swipe"), QStringLiteral("--sample"), QStringLiteral("completo")});
    ok({QStringLiteral("press"), QStringLiteral("F1")});
    host.reset();
    const auto events = eventsAfter(QStringLiteral("event=disconnect"));
    std::vector<std::string> types;
    for (const QJsonObject &e : events)
        types.push_back(e[QStringLiteral("type")].toString().toStdString());
    const std::vector<std::string> expected = {"connect", "switch",    "display", "switch",
                                               "switch",  "display",   "display", "card",
                                               "key",     "disconnect"};
    ASSERT_EQ(types, expected);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i][QStringLiteral("seq")].toInt(), int(i + 1));
        EXPECT_TRUE(events[i][QStringLiteral("t_ms")].isDouble());
    }
    EXPECT_GT(events[0][QStringLiteral("pid")].toInt(), 0);
    EXPECT_EQ(events[0][QStringLiteral("pid")], events[9][QStringLiteral("pid")]);
    EXPECT_EQ(events[1][QStringLiteral("name")].toString(), QStringLiteral("reader"));
    EXPECT_EQ(events[2][QStringLiteral("op")].toString(), QStringLiteral("str"));
    EXPECT_EQ(events[2][QStringLiteral("args")][QStringLiteral("text")].toString(),
              QStringLiteral("TOTAL 12,50"));
    EXPECT_TRUE(
        events[2][QStringLiteral("line1")].toString().startsWith(QStringLiteral("TOTAL 12,50 ")));
    EXPECT_EQ(events[3][QStringLiteral("name")].toString(), QStringLiteral("buzzer"));
    EXPECT_EQ(events[3][QStringLiteral("value")].toBool(), true);
    EXPECT_EQ(events[4][QStringLiteral("value")].toBool(), false);
    EXPECT_EQ(events[5][QStringLiteral("row")].toInt(), 2);
    EXPECT_EQ(events[5][QStringLiteral("column")].toInt(), 3);
    EXPECT_EQ(events[6][QStringLiteral("op")].toString(), QStringLiteral("ff"));
    EXPECT_EQ(events[7][QStringLiteral("number")].toString(), QStringLiteral("411111******1111"));
    EXPECT_EQ(events[8][QStringLiteral("source")].toString(), QStringLiteral("control"));
    EXPECT_EQ(events[8][QStringLiteral("keys")].toArray().size(), 1);

    // From a number on, and the card shown whole only when asked.
    const auto later = jsonLines(ok({QStringLiteral("events"), QStringLiteral("--since"),
                                     QStringLiteral("8"), QStringLiteral("--show-card")})
                                     .out);
    ASSERT_EQ(later.size(), 3u);
    EXPECT_EQ(later[0][QStringLiteral("number")].toString(), QStringLiteral("4111111111111111"));
}

TEST_F(Instrument, WaitsOnATableOfConditions)
{
    hostSays("READER 1\nSTR APROVADO\n");
    ok({QStringLiteral("wait"), QStringLiteral("line1~^APROVADO")});
    struct Case
    {
        QStringList conditions;
        int status;
    };
    const Case cases[] = {
        {{QStringLiteral("reader=1")}, 0},
        {{QStringLiteral("reader=on"), QStringLiteral("hosts=1"), QStringLiteral("line1=APROVADO")},
         0},
        {{QStringLiteral("line1~PROV"), QStringLiteral("pin=0")}, 0},
        {{QStringLiteral("--since"), QStringLiteral("1"), QStringLiteral("event=connect")}, 0},
        // Events of several types, in any order.
        {{QStringLiteral("--since"), QStringLiteral("1"), QStringLiteral("event=display"),
          QStringLiteral("event=connect")},
         0},
        {{QStringLiteral("reader=0")}, 5},
        {{QStringLiteral("line1~^RECUSADO")}, 5},
        {{QStringLiteral("reader=1"), QStringLiteral("pin=1")}, 5}, // every condition, not any
        {{QStringLiteral("event=card")}, 5},                        // none since the wait began
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.conditions.join(QLatin1Char(' ')).toStdString());
        const CtlRun run = ctl(QStringList{QStringLiteral("wait"), QStringLiteral("--timeout"),
                                           QStringLiteral("200")} +
                               c.conditions);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_TRUE(object(run.out).contains(QStringLiteral("seq")) ||
                        object(run.out)[QStringLiteral("reader")].toBool())
                << run.out;
        } else {
            // One line on stderr, naming the conditions and the last state.
            EXPECT_TRUE(run.out.empty());
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_NE(run.err.find("tempo esgotado (200 ms)"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("estado: {\"line1\": \"APROVADO"), std::string::npos) << run.err;
        }
    }
}

TEST_F(Instrument, AWaitEndsAtTheChangeAndAMomentaryStateIsFoundAfterwards)
{
    // Started before the change: the device ends it when the change comes.
    QProcess waiting;
    waiting.setProcessEnvironment(headless());
    waiting.start(
        QStringLiteral(VELKOPAD_CTL),
        {QStringLiteral("--socket"), path, QStringLiteral("wait"), QStringLiteral("reader=1")});
    ASSERT_TRUE(waiting.waitForStarted(5000));
    hostSays("READER 1\n");
    ASSERT_TRUE(waiting.waitForFinished(15000));
    EXPECT_EQ(waiting.exitCode(), 0) << waiting.readAllStandardError().toStdString();
    EXPECT_TRUE(
        object(waiting.readAllStandardOutput().toStdString())[QStringLiteral("reader")].toBool());

    // A text shown and cleared at once, looked for afterwards from the number before it.
    const auto before = jsonLines(ok({QStringLiteral("events")}).out);
    const int next = before.back()[QStringLiteral("seq")].toInt() + 1;
    hostSays("STR APROVADO\nFF\nSTR OUTRA\n");
    ok({QStringLiteral("wait"), QStringLiteral("line1~^OUTRA")});
    const CtlRun found =
        ok({QStringLiteral("wait"), QStringLiteral("--timeout"), QStringLiteral("0"),
            QStringLiteral("--since"), QString::number(next), QStringLiteral("line1~^APROVADO")});
    EXPECT_TRUE(object(found.out)[QStringLiteral("line1")].toString().startsWith(
        QStringLiteral("APROVADO")))
        << found.out;
    // With only events waited for, the event is the answer.
    const CtlRun event = ok({QStringLiteral("wait"), QStringLiteral("--since"),
                             QString::number(next), QStringLiteral("event=display")});
    EXPECT_EQ(object(event.out)[QStringLiteral("seq")].toInt(), next) << event.out;
}

TEST_F(Instrument, AFollowerThatNeverReadsIsToldWhatItLostAndSlowsNothing)
{
    // A raw follower that reads nothing until the flood is over.
    velko::UniqueFd follower(velko::connectSocket(path.toStdString()));
    ASSERT_TRUE(follower);
    ASSERT_TRUE(velko::sendAll(follower.get(), "HELLO 1 CONTROL\nEVENTS 0 1 0\n", 1000));
    constexpr int Flood = 12000;
    std::string flood;
    for (int i = 0; i < Flood; ++i)
        flood += "CH 65\n";
    hostSays(flood + "FF\nSTR FIM\n");
    // The device goes through the flood, the follower's events waiting or lost.
    ok({QStringLiteral("--wait"), QStringLiteral("30000"), QStringLiteral("wait"),
        QStringLiteral("--timeout"), QStringLiteral("30000"), QStringLiteral("line1~^FIM")});
    const auto tail = jsonLines(
        ok({QStringLiteral("events"), QStringLiteral("--since"), QString::number(Flood)}).out);
    ASSERT_FALSE(tail.empty());
    const int finalSeq = tail.back()[QStringLiteral("seq")].toInt();
    ASSERT_EQ(finalSeq, 1 + Flood + 2); // connect, the flood, FF and STR

    // Now the follower reads: the lines go on from where the ring stood, one lost line where
    // it fell behind, and every event is either received or counted as lost.
    std::string text;
    velko::LineBuffer buffer;
    std::vector<std::string> lines;
    int lastSeq = 0;
    while (lastSeq < finalSeq) {
        pollfd p{follower.get(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1) << "no more lines after seq " << lastSeq;
        char data[65536];
        const ssize_t n = recv(follower.get(), data, sizeof data, 0);
        ASSERT_GT(n, 0);
        for (auto &line : buffer.feed(std::string_view(data, std::size_t(n)))) {
            const auto message = velko::parseMessage(line);
            ASSERT_TRUE(message) << line;
            if (message->verb != velko::Verb::Event)
                continue; // the HELLO
            lines.push_back(message->args[0]);
            const QJsonObject e = object(message->args[0]);
            if (e[QStringLiteral("seq")].toInt() > 0)
                lastSeq = e[QStringLiteral("seq")].toInt();
        }
    }
    int lost = 0, lostLines = 0, received = 0, expect = 1;
    for (const std::string &line : lines) {
        const QJsonObject e = object(line);
        if (e[QStringLiteral("type")].toString() == QStringLiteral("lost")) {
            ++lostLines;
            lost += e[QStringLiteral("count")].toInt();
            expect += e[QStringLiteral("count")].toInt();
            continue;
        }
        EXPECT_EQ(e[QStringLiteral("seq")].toInt(), expect) << line;
        expect = e[QStringLiteral("seq")].toInt() + 1;
        ++received;
    }
    EXPECT_EQ(lostLines, 1);
    EXPECT_GT(lost, 0);
    EXPECT_EQ(received + lost, finalSeq);
}

TEST_F(Instrument, ResetGivesThePowerOnState)
{
    ok({QStringLiteral("width"), QStringLiteral("20")});
    hostSays("READER 1\nPIN 1\nNUMLOCK\nKBD 0\nECHOINT 1\nSTR VENDA\n");
    ok({QStringLiteral("wait"), QStringLiteral("line1~^VENDA")});
    ok({QStringLiteral("press"), QStringLiteral("F1"), QStringLiteral("PIN1")});
    ok({QStringLiteral("swipe"), QStringLiteral("--sample"), QStringLiteral("completo")});
    ok({QStringLiteral("reset")});
    const QJsonObject s = object(ok({QStringLiteral("state"), QStringLiteral("--json")}).out);
    for (const char *off : {"reader", "pin", "numlock", "capslock", "echo", "echoast", "echoint",
                            "buzzer", "keybeep", "scroll"})
        EXPECT_FALSE(s[QLatin1String(off)].toBool()) << off;
    EXPECT_TRUE(s[QStringLiteral("kbd")].toBool());
    EXPECT_EQ(s[QStringLiteral("line1")].toString(), QString(40, QLatin1Char(' ')));
    EXPECT_EQ(s[QStringLiteral("width")].toInt(), 40);
    EXPECT_EQ(s[QStringLiteral("covered")].toInt(), 0);
    EXPECT_EQ(s[QStringLiteral("swipes")].toInt(), 0);
    EXPECT_EQ(s[QStringLiteral("hosts")].toInt(), 1); // the program stays connected
    const auto events = jsonLines(ok({QStringLiteral("events")}).out);
    EXPECT_EQ(events.back()[QStringLiteral("type")].toString(), QStringLiteral("reset"));
    EXPECT_EQ(events.back()[QStringLiteral("source")].toString(), QStringLiteral("control"));

    // show and coverage in JSON say the same.
    hostSays("STR PRONTO\n");
    ok({QStringLiteral("press"), QStringLiteral("F2")});
    ok({QStringLiteral("wait"), QStringLiteral("line1~^PRONTO")});
    const QJsonObject show = object(ok({QStringLiteral("show"), QStringLiteral("--json")}).out);
    // The echo is off at power-on: the key sent its letter, the display kept the text.
    EXPECT_TRUE(show[QStringLiteral("line1")].toString().startsWith(QStringLiteral("PRONTO ")));
    EXPECT_EQ(show[QStringLiteral("column")].toInt(), 7);
    EXPECT_TRUE(show[QStringLiteral("lights")][QStringLiteral("kbd")].toBool());
    const QJsonObject coverage =
        object(ok({QStringLiteral("--json"), QStringLiteral("coverage")}).out);
    EXPECT_EQ(coverage[QStringLiteral("covered")].toInt(), 1);
    EXPECT_EQ(coverage[QStringLiteral("uncovered")].toArray().size(), 43);
}

// Dark pixels (the LCD's characters) in each half of the picture's top half.
std::pair<int, int> darkHalves(const QImage &image)
{
    int left = 0, right = 0;
    for (int y = 0; y < image.height() / 2; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 60)
                (x < image.width() / 2 ? left : right) += 1;
        }
    }
    return {left, right};
}

TEST_F(Instrument, SnapshotDrawsTheDisplaysText)
{
    const QString blank = dir.filePath(QStringLiteral("blank.png"));
    const QString text = dir.filePath(QStringLiteral("text.png"));
    const QString twice = dir.filePath(QStringLiteral("twice.png"));
    hostSays("GOTO 2 1\n"); // the cursor away from the top line
    ok({QStringLiteral("wait"), QStringLiteral("row=2")});
    ok({QStringLiteral("snapshot"), blank});
    hostSays("GOTO 1 1\nSTR ##########\nGOTO 2 1\n");
    ok({QStringLiteral("wait"), QStringLiteral("line1~^#"), QStringLiteral("row=2")});
    ok({QStringLiteral("snapshot"), text});
    ok({QStringLiteral("snapshot"), QStringLiteral("--scale"), QStringLiteral("2"), twice});
    const QImage a(blank), b(text), c(twice);
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_EQ(c.size(), b.size() * 2);
    const auto [blankLeft, blankRight] = darkHalves(a);
    const auto [textLeft, textRight] = darkHalves(b);
    // The ten characters at the top left, and nothing new on the right.
    EXPECT_GT(textLeft, blankLeft + 200) << blankLeft << " " << textLeft;
    EXPECT_EQ(textRight, blankRight);
}

TEST_F(Instrument, JsonErrorsCarryAStableCode)
{
    QTemporaryDir other;
    const QString nowhere = other.filePath(QStringLiteral("none.sock"));
    struct Case
    {
        QStringList args;
        int status;
        const char *code;
    };
    const Case cases[] = {
        {{QStringLiteral("--json"), QStringLiteral("frobnicate")}, 2, "usage"},
        {{QStringLiteral("wait"), QStringLiteral("--json"), QStringLiteral("colour=red")},
         2,
         "usage"},
        {{QStringLiteral("--json"), QStringLiteral("swipe"), QStringLiteral("--sample"),
          QStringLiteral("completo")},
         1,
         "refused"},
        {{QStringLiteral("--json"), QStringLiteral("wait"), QStringLiteral("--timeout"),
          QStringLiteral("0"), QStringLiteral("reader=1")},
         5,
         "timeout"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CtlRun run = ctl(c.args);
        EXPECT_EQ(run.status, c.status);
        ASSERT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        const QJsonObject error = object(run.err);
        EXPECT_EQ(error[QStringLiteral("code")].toString(), QLatin1String(c.code)) << run.err;
        EXPECT_FALSE(error[QStringLiteral("error")].toString().isEmpty()) << run.err;
    }
    QProcess p;
    p.setProcessEnvironment(headless());
    p.start(QStringLiteral(VELKOPAD_CTL), {QStringLiteral("--json"), QStringLiteral("--socket"),
                                           nowhere, QStringLiteral("show")});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 3);
    EXPECT_EQ(object(p.readAllStandardError().toStdString())[QStringLiteral("code")].toString(),
              QStringLiteral("no_device"));
}

TEST_F(Instrument, AFollowerEndsWhenTheDeviceEnds)
{
    QProcess follower;
    follower.setProcessEnvironment(headless());
    follower.start(
        QStringLiteral(VELKOPAD_CTL),
        {QStringLiteral("--socket"), path, QStringLiteral("events"), QStringLiteral("--follow")});
    ASSERT_TRUE(follower.waitForStarted(5000));
    ok({QStringLiteral("press"), QStringLiteral("F5"), QStringLiteral("F6"), QStringLiteral("F7")});
    // Its lines come live, each as it arrives, however many came in one read.
    for (const char *key : {"F5", "F6", "F7"}) {
        while (!follower.canReadLine())
            ASSERT_TRUE(follower.waitForReadyRead(10000)) << key;
        EXPECT_EQ(object(follower.readLine().toStdString())[QStringLiteral("name")].toString(),
                  QLatin1String(key));
    }
    device.terminate();
    ASSERT_TRUE(follower.waitForFinished(10000));
    EXPECT_EQ(follower.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(follower.exitCode(), 0) << follower.readAllStandardError().toStdString();
}

TEST_F(Instrument, ACostlyWaitHoldsNobodyUp)
{
    // The expression that once kept the device from answering anyone: refused as it is read,
    // by velkopad-ctl and by the device itself.
    const QString freezing = QStringLiteral("uncovered~(?:.?){5000}Z");
    const CtlRun refused =
        ctl({QStringLiteral("wait"), QStringLiteral("--since"), QStringLiteral("1"), freezing});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("repetição grande demais"), std::string::npos) << refused.err;
    velko::UniqueFd raw(velko::connectSocket(path.toStdString()));
    ASSERT_TRUE(raw);
    ASSERT_TRUE(velko::sendAll(
        raw.get(), "HELLO 1 CONTROL\nWAIT 1000 1 " + freezing.toStdString() + "\n", 1000));
    std::string answer;
    velko::LineBuffer buffer;
    while (answer.find("ERR") == std::string::npos) {
        pollfd p{raw.get(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1) << answer;
        char data[4096];
        const ssize_t n = recv(raw.get(), data, sizeof data, 0);
        ASSERT_GT(n, 0) << answer;
        for (auto &line : buffer.feed(std::string_view(data, std::size_t(n))))
            answer += line + "\n";
    }
    EXPECT_NE(answer.find("ERR repeti"), std::string::npos) << answer;

    // The costliest kind it takes, 31 times, over a ring of display changes: another client is
    // answered while the wait goes through them, and the wait ends at its own timeout.
    std::string flood;
    for (int i = 0; i < 4000; ++i)
        flood += "CH " + std::to_string(33 + i % 90) + "\n";
    hostSays(flood + "FF\nSTR FIM\n");
    ok({QStringLiteral("wait"), QStringLiteral("--timeout"), QStringLiteral("30000"),
        QStringLiteral("line1~^FIM")});
    QProcess waiting;
    startWait(waiting, QStringList{QStringLiteral("--timeout"), QStringLiteral("3000"),
                                   QStringLiteral("--since"), QStringLiteral("1")} +
                           repeated(QStringLiteral("line1~(?:.?){100}~"), 31)); // no ~ is shown
    const CtlRun state = ok({QStringLiteral("state")});
    EXPECT_NE(state.out.find("line1=FIM"), std::string::npos) << state.out;
    EXPECT_EQ(waiting.state(), QProcess::Running) << "the wait ended before the other client";
    ASSERT_TRUE(waiting.waitForFinished(60000));
    EXPECT_EQ(waiting.exitCode(), 5) << waiting.readAllStandardError().toStdString();
}

TEST_F(Instrument, TheWaitsTogetherHoldBoundedMemory)
{
    // Each wait of 31 expressions is counted at 31 MiB: four fit in the waits' 128 MiB, a
    // fifth is refused at once, with its own exit status, until another ends.
    const QStringList heavy = repeated(QStringLiteral("line1~a{900}"), 31);
    std::vector<std::unique_ptr<QProcess>> waits;
    for (int i = 0; i < 5; ++i) {
        waits.push_back(std::make_unique<QProcess>());
        startWait(*waits.back(),
                  QStringList{QStringLiteral("--timeout"), QStringLiteral("120000")} + heavy);
    }
    QProcess *refused = nullptr;
    for (int tries = 0; !refused && tries < 600; ++tries) {
        for (auto &w : waits) {
            if (w->state() == QProcess::NotRunning || w->waitForFinished(50))
                refused = w.get();
        }
    }
    ASSERT_NE(refused, nullptr) << "no wait was refused";
    EXPECT_EQ(refused->exitCode(), 4);
    const std::string why = refused->readAllStandardError().toStdString();
    EXPECT_NE(why.find("sem memória para mais esperas"), std::string::npos) << why;
    int running = 0;
    for (auto &w : waits)
        running += w->state() == QProcess::Running ? 1 : 0;
    EXPECT_EQ(running, 4);
    // The device answers meanwhile, and a wait that ends gives its memory back.
    ok({QStringLiteral("state")});
    for (auto &w : waits) {
        if (w->state() == QProcess::Running) {
            w->kill();
            w->waitForFinished(10000);
            break;
        }
    }
    int status = -1;
    for (int tries = 0; tries < 100 && status != 5; ++tries) {
        status = ctl(QStringList{QStringLiteral("wait"), QStringLiteral("--timeout"),
                                 QStringLiteral("100")} +
                     heavy)
                     .status;
    }
    EXPECT_EQ(status, 5) << "the memory of an ended wait was not given back";
    for (auto &w : waits) {
        w->kill();
        w->waitForFinished(10000);
    }
}

TEST_F(SmallRing, WaitsFromTheRingsEdges)
{
    std::string flood;
    for (int i = 0; i < 29; ++i)
        flood += "CH 65\n";
    hostSays(flood + "STR B\n");
    ok({QStringLiteral("wait"), QStringLiteral("line1~AB$")});
    // connect, 29 characters and the text: 31 events, of which the last 16 are kept.
    EXPECT_EQ(ok({QStringLiteral("seq")}).out, "31\n");
    const QJsonObject seq = object(ok({QStringLiteral("seq"), QStringLiteral("--json")}).out);
    EXPECT_EQ(seq[QStringLiteral("first")].toInt(), 16);
    EXPECT_EQ(seq[QStringLiteral("last")].toInt(), 31);
    struct Case
    {
        const char *since;
        int status;
        const char *says;
    };
    const Case cases[] = {
        {"1", 7, "15 eventos desde 1 já saíram do registro (o primeiro guardado é 16)"},
        {"15", 7, "1 evento desde 15"},
        {"16", 0, ""},                       // the oldest kept
        {"31", 0, ""},                       // the last
        {"32", 5, "tempo esgotado"},         // the next: nothing came
        {"33", 2, "evento ainda não houve"}, // still to come
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.since);
        const CtlRun run = ctl({QStringLiteral("wait"), QStringLiteral("--timeout"),
                                QStringLiteral("200"), QStringLiteral("--since"),
                                QLatin1String(c.since), QStringLiteral("event=display")});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.status == 0 ? 0 : 1);
    }
    const QJsonObject lost =
        object(ctl({QStringLiteral("--json"), QStringLiteral("wait"), QStringLiteral("--since"),
                    QStringLiteral("2"), QStringLiteral("event=display")})
                   .err);
    EXPECT_EQ(lost[QStringLiteral("code")].toString(), QStringLiteral("lost"));

    // The ring's size is bounded.
    for (const char *events : {"15", "65537", "many"}) {
        QProcess bad;
        bad.setProcessEnvironment(headless());
        bad.start(QStringLiteral(VELKOPAD_PROGRAM),
                  {QStringLiteral("--hidden"), QStringLiteral("--events"), QLatin1String(events),
                   QStringLiteral("--socket"), dir.filePath(QStringLiteral("other.sock"))});
        ASSERT_TRUE(bad.waitForFinished(10000)) << events;
        EXPECT_EQ(bad.exitCode(), 2) << events;
        EXPECT_NE(bad.readAllStandardError().indexOf("--events"), -1) << events;
    }
}

} // namespace
