// velkopad-ctl record and run's replay: a session done on the panel itself (its keys, PIN pad,
// sample chooser, track editor and cable, clicked offscreen) with a program using the device
// library, recorded, then played against a fresh hidden device and the same program: the
// program's output and the device's events are the same. A recording cut or edited by hand, or
// holding a masked card, is refused naming its line, with nothing of it played.
#include "DeviceServer.h"
#include "HeadlessRun.h"
#include "Panel.h"
#include "Wait.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs the event loop (the panel's device serves its connections in it) until test holds.
bool spinUntil(const std::function<bool()> &test, int timeoutMs = 20000)
{
    return velko::test::waitFor(test, timeoutMs);
}

void spinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    spinUntil([&] { return timer.elapsed() >= ms; }, ms + 1000);
}

std::string readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

void writeFile(const QString &path, const std::string &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), qint64(text.size()));
}

std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

// What a session shows in the device's events, whoever drove it: the keys and what they sent,
// the cards, the cable, and what the program wrote on the display; numbers, times and sources
// left out.
std::vector<std::string> sessionEvents(const std::string &jsonLines)
{
    std::vector<std::string> kept;
    for (const std::string &line : linesOf(jsonLines)) {
        QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QString type = event.value(QStringLiteral("type")).toString();
        if (type != QLatin1String("key") && type != QLatin1String("card") &&
            type != QLatin1String("badread") && type != QLatin1String("unplug") &&
            type != QLatin1String("plug") && type != QLatin1String("display"))
            continue;
        for (const char *name : {"seq", "t_ms", "source"})
            event.remove(QLatin1String(name));
        kept.push_back(QJsonDocument(event).toJson(QJsonDocument::Compact).toStdString());
    }
    return kept;
}

class RecordReplay : public testing::Test
{
protected:
    RecordReplay() : server(model), panel(model, server) {}

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        panelSocket = dir.filePath(QStringLiteral("panel.sock"));
        QString error;
        ASSERT_TRUE(server.listen(panelSocket.toStdString(), &error)) << error.toStdString();
        panel.show();
    }

    void TearDown() override
    {
        for (QProcess *p : {&program, &recorder, &device}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    void start(QProcess &process, const QString &program, const QStringList &args,
               const QString &socket)
    {
        QProcessEnvironment env = headless();
        env.insert(QStringLiteral("VELKO_SOCKET"), socket);
        process.setProcessEnvironment(env);
        process.start(program, args);
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    // velkopad-ctl against the panel's device, the event loop running meanwhile.
    CtlRun panelCtl(const QStringList &args)
    {
        QProcess p;
        start(p, QStringLiteral(VELKOPAD_CTL),
              QStringList{QStringLiteral("--socket"), panelSocket} + args, panelSocket);
        CtlRun run;
        if (!spinUntil([&] { return p.state() == QProcess::NotRunning; }, 60000))
            return run;
        run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        run.out = p.readAllStandardOutput().toStdString();
        run.err = p.readAllStandardError().toStdString();
        return run;
    }

    // velkopad-ctl against the separate device.
    CtlRun deviceCtl(const QStringList &args)
    {
        QProcess p;
        start(p, QStringLiteral(VELKOPAD_CTL),
              QStringList{QStringLiteral("--socket"), deviceSocket} + args, deviceSocket);
        CtlRun run;
        if (!p.waitForFinished(60000))
            return run;
        run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        run.out = p.readAllStandardOutput().toStdString();
        run.err = p.readAllStandardError().toStdString();
        return run;
    }

    void click(const char *name)
    {
        auto *button = panel.findChild<QPushButton *>(QLatin1String(name));
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        spinFor(60); // a person's pace, and the recorder's events read meanwhile
    }

    void chooseSample(int index)
    {
        auto *presets = panel.findChild<QComboBox *>(QStringLiteral("Amostras"));
        ASSERT_TRUE(presets);
        presets->setCurrentIndex(index);
        emit presets->activated(index);
    }

    // Types a card's track 2 into the panel's track editor, as a technician does.
    void enterTrack2(const QString &track2)
    {
        QTimer::singleShot(0, [track2] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("Trilha2"));
            for (const char *name : {"Trilha1", "Trilha3"})
                dialog->findChild<QLineEdit *>(QLatin1String(name))->clear();
            edit->setText(track2);
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        click("EditarTrilhas");
    }

    // Starts velkopad-ctl record on the panel's device and waits for its header.
    void startRecording(const QString &file, const QStringList &options = {})
    {
        start(recorder, QStringLiteral(VELKOPAD_CTL),
              QStringList{QStringLiteral("--socket"), panelSocket, QStringLiteral("record")} +
                  options + QStringList{file},
              panelSocket);
        ASSERT_TRUE(spinUntil([&] { return !readFile(file).empty(); }));
    }

    void stopRecording()
    {
        spinFor(100);
        recorder.terminate();
        ASSERT_TRUE(spinUntil([&] { return recorder.state() == QProcess::NotRunning; }));
        EXPECT_EQ(recorder.exitCode(), 0) << recorder.readAllStandardError().toStdString();
    }

    QTemporaryDir dir;
    velkopad::VelkoPadModel model;
    DeviceServer server;
    Panel panel;
    QString panelSocket;
    QString deviceSocket;
    QProcess program, recorder, device;
};

TEST_F(RecordReplay, APanelSessionPlaysTheSameAgainstAFreshDeviceAndProgram)
{
    const QString file = dir.filePath(QStringLiteral("sessao.rec"));
    start(program, QStringLiteral(SESSION_PROGRAM), {}, panelSocket);
    ASSERT_TRUE(spinUntil([&] { return model.reader() && model.pinPad(); }));
    startRecording(file, {QStringLiteral("--show-card")});
    click("Mais"); // the PIN pad, the track editor and the cable

    for (const char *key : {"Tecla_F1", "Tecla_1", "Tecla_2", "Tecla_PIN5"})
        click(key);
    chooseSample(2); // a card that reads badly
    click("PassarCartao");
    spinFor(300); // the technician sees the program's answer before the next card
    enterTrack2(QStringLiteral("4000056655665556=30121010000000000"));
    click("PassarCartao");
    ASSERT_TRUE(spinUntil([&] { return program.state() == QProcess::NotRunning; }));
    EXPECT_EQ(program.exitCode(), 0);
    spinFor(300); // the technician looks, then pulls the cable and puts it back
    click("Cabo");
    click("Cabo");
    // A control connection's own actions are no person's: not recorded.
    ASSERT_EQ(panelCtl({QStringLiteral("press"), QStringLiteral("F9")}).status, 0);
    stopRecording();
    const std::string programSaid = program.readAllStandardOutput().toStdString();
    const CtlRun panelEvents = panelCtl({QStringLiteral("events"), QStringLiteral("--show-card")});
    ASSERT_EQ(panelEvents.status, 0);
    std::vector<std::string> original = sessionEvents(panelEvents.out);
    original.pop_back(); // the control's F9, which the recording leaves out
    ASSERT_TRUE(original.back().find("\"type\":\"plug\"") != std::string::npos) << original.back();

    const std::string recording = readFile(file);
    const std::vector<std::string> lines = linesOf(recording);
    ASSERT_EQ(lines.size(), 10u) << recording;
    EXPECT_EQ(lines[0], "# velkopad-ctl gravação 1; cartões: números completos (--show-card)");
    const char *steps[] = {"press F1", "press 1",
                           "press 2",  "press PIN5",
                           "badread",  "swipe --track2 4000056655665556=30121010000000000",
                           "unplug",   "plug"};
    long previous = -1;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        long at = -1;
        char rest[200] = {};
        ASSERT_EQ(std::sscanf(lines[i + 1].c_str(), "at %ld %199[^\n]", &at, rest), 2)
            << lines[i + 1];
        EXPECT_EQ(std::string(rest), steps[i]);
        EXPECT_GE(at, previous);
        previous = at;
    }
    EXPECT_TRUE(lines[9].starts_with("# fim da gravação: 8 linhas, fnv1a64 ")) << lines[9];

    // The same program against a fresh device, and the recording played with its gaps.
    deviceSocket = dir.filePath(QStringLiteral("fresh.sock"));
    start(device, QStringLiteral(VELKOPAD_PROGRAM),
          {QStringLiteral("--hidden"), QStringLiteral("--socket"), deviceSocket}, deviceSocket);
    ASSERT_EQ(
        deviceCtl({QStringLiteral("--wait"), QStringLiteral("10000"), QStringLiteral("state")})
            .status,
        0);
    QProcess replayed;
    start(replayed, QStringLiteral(SESSION_PROGRAM), {}, deviceSocket);
    ASSERT_EQ(
        deviceCtl({QStringLiteral("wait"), QStringLiteral("reader=1"), QStringLiteral("pin=1")})
            .status,
        0);
    const CtlRun played = deviceCtl({QStringLiteral("run"), file});
    EXPECT_EQ(played.status, 0) << played.err;
    ASSERT_TRUE(replayed.waitForFinished(30000));
    EXPECT_EQ(replayed.exitCode(), 0);
    EXPECT_EQ(replayed.readAllStandardOutput().toStdString(), programSaid);
    EXPECT_NE(programSaid.find("cartão: %E?"), std::string::npos) << programSaid;
    const CtlRun freshEvents = deviceCtl({QStringLiteral("events"), QStringLiteral("--show-card")});
    ASSERT_EQ(freshEvents.status, 0);
    EXPECT_EQ(joined(sessionEvents(freshEvents.out)), joined(original));
}

TEST_F(RecordReplay, ACutOrEditedRecordingIsRefusedWithItsLineAndNothingPlayed)
{
    const QString file = dir.filePath(QStringLiteral("teclas.rec"));
    startRecording(file);
    for (const char *key : {"Tecla_F1", "Tecla_F2", "Tecla_ENT"})
        click(key);
    stopRecording();
    const std::vector<std::string> lines = linesOf(readFile(file));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "# velkopad-ctl gravação 1; cartões: números mascarados");

    const auto without = [&](std::size_t index) {
        std::vector<std::string> cut = lines;
        cut.erase(cut.begin() + std::ptrdiff_t(index));
        return joined(cut);
    };
    const auto edited = [&](std::size_t index, const std::string &line) {
        std::vector<std::string> changed = lines;
        changed[index] = line;
        return joined(changed);
    };
    const std::string whole = joined(lines);
    struct Case
    {
        const char *what;
        std::string text;
        const char *says; // the file:line and the word that names the fault
        const char *why;
    };
    const Case cases[] = {
        {"its closing line cut", without(4), ":4: ", "cortada"},
        {"cut in the middle of a line", whole.substr(0, whole.size() - 10),
         ":5: ", "fim da gravação"},
        {"a step taken out", without(2), ":4: ", "conta 3 linhas"},
        {"a step changed", edited(2, "at 0 press F9"), ":5: ", "editada à mão"},
        {"a line after its end", whole + "press F9\n", ":6: ", "depois do fim"},
        {"another header", edited(0, "# velkopad-ctl gravação 2; cartões: números mascarados"),
         ":1: ", "cabeçalho"},
    };
    model.clearCoverage();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString bad = dir.filePath(QStringLiteral("ruim.rec"));
        writeFile(bad, c.text);
        const CtlRun run = panelCtl(
            {QStringLiteral("run"), QStringLiteral("--pace"), QStringLiteral("fast"), bad});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("ruim.rec" + std::string(c.says)), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        EXPECT_EQ(model.coveredCount(), 0); // nothing of it played
    }
    // The recording as made plays.
    const CtlRun run =
        panelCtl({QStringLiteral("run"), QStringLiteral("--pace"), QStringLiteral("fast"), file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(model.coveredCount(), 3);
}

TEST_F(RecordReplay, AMaskedCardIsRefusedAsAStepButASampleCardPlays)
{
    model.setReader(true);
    const QString file = dir.filePath(QStringLiteral("cartao.rec"));
    startRecording(file, {QStringLiteral("--since"), QStringLiteral("now")});
    chooseSample(0);
    click("PassarCartao");
    click("Tecla_F1");
    enterTrack2(QStringLiteral("4000056655665556=30121010000000000"));
    click("PassarCartao");
    stopRecording();
    const std::string recording = readFile(file);
    EXPECT_NE(recording.find(" swipe --sample completo\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find(" swipe --masked 400005******5556\n"), std::string::npos) << recording;
    EXPECT_EQ(recording.find("4000056655665556"), std::string::npos) << recording;

    model.clearCoverage();
    const int swipes = model.swipeCount();
    const CtlRun run = panelCtl({QStringLiteral("run"), file});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cartao.rec:4:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("mascarado"), std::string::npos) << run.err;
    EXPECT_EQ(model.swipeCount(), swipes);
    EXPECT_EQ(model.coveredCount(), 0);
}

// A recording as anyone can forge one: its header, its steps, and a closing line with their
// count and digest made right, so that only what the steps are can refuse it.
std::string forgedRecording(const std::vector<std::string> &steps)
{
    std::vector<std::string> lines{"# velkopad-ctl gravação 1; cartões: números mascarados"};
    lines.insert(lines.end(), steps.begin(), steps.end());
    std::uint64_t digest = 0xcbf29ce484222325ULL;
    for (const std::string &line : lines) {
        for (const char c : line + "\n") {
            digest ^= static_cast<unsigned char>(c);
            digest *= 0x100000001b3ULL;
        }
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    lines.push_back("# fim da gravação: " + std::to_string(steps.size()) + " linhas, fnv1a64 " +
                    hex);
    return joined(lines);
}

TEST_F(RecordReplay, ARecordingHoldsOnlyWhatRecordWritesAndAnythingElseIsRefusedUnplayed)
{
    model.setReader(true);
    const QString pwned = dir.filePath(QStringLiteral("pwned.png"));
    const QString bad = dir.filePath(QStringLiteral("ruim.rec"));
    struct Case
    {
        std::string step;   // the third line, after "at 0 press F1"
        const char *column; // where the message points
    };
    const Case cases[] = {
        {"at 10 type 'touch pwned'", "7"},
        {"at 10 keys-to desktop", "7"},
        {"at 10 snapshot " + pwned.toStdString(), "7"},
        {"at 10 reset", "7"},
        {"at 10 width 20", "7"},
        {"at 10 coverage --clear", "7"},
        {"at 10 expect kbd=1", "7"},
        {"at 10 sleep 1", "7"},
        {"at 10 wait kbd=1", "7"},
        {"at 10 events --follow", "7"},
        {"press F2", "1"},
        {"at 10 press F2 F3", "16"},
        {"at 10 press -- F2", "16"},
        {"at 10 unplug now", "14"},
        {"at 10 swipe --track2 -", "22"},
        {"at 10 swipe --tracks-from /etc/passwd", "13"},
        {"at 10 swipe --track2 1 --track2 2", "24"},
        {"at 10 swipe", "7"},
    };
    model.clearCoverage();
    const int swipes = model.swipeCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        writeFile(bad, forgedRecording({"at 0 press F1", c.step, "at 20 press F4"}));
        const CtlRun run = panelCtl(
            {QStringLiteral("run"), QStringLiteral("--pace"), QStringLiteral("fast"), bad});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("ruim.rec:3:" + std::string(c.column) + ": numa gravação só cabem"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("nada foi executado"), std::string::npos) << run.err;
        // Nothing of it played: no key, no card, no file, the keys still the program's.
        EXPECT_EQ(model.coveredCount(), 0);
        EXPECT_EQ(model.swipeCount(), swipes);
        EXPECT_FALSE(QFile::exists(pwned));
        EXPECT_EQ(model.keysTo(), velkopad::KeysTo::Program);
    }
    // What record writes, forged the same way, plays.
    writeFile(bad, forgedRecording({"at 0 press F1", "at 1 press 00", "at 2 badread",
                                    "at 3 swipe --sample completo",
                                    "at 4 swipe --track2 4000056655665556=30121010000000000",
                                    "at 5 unplug", "at 6 plug"}));
    const CtlRun run =
        panelCtl({QStringLiteral("run"), QStringLiteral("--pace"), QStringLiteral("fast"), bad});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(model.coveredCount(), 2);
    EXPECT_EQ(model.swipeCount(), swipes + 3);
}

// A PIN typed under the masked echo is a secret as a card's number is: recorded masked (and
// refused as a step, naming its line) unless asked whole, and then in a file its owner's alone.
TEST_F(RecordReplay, APinUnderTheMaskedEchoIsRecordedMaskedUnlessAskedAndThenOwnerOnly)
{
    model.setPinPad(true);
    model.setEcho(1, true);
    click("Mais");
    const QString masked = dir.filePath(QStringLiteral("pin.rec"));
    startRecording(masked, {QStringLiteral("--since"), QStringLiteral("now")});
    click("Tecla_PIN5");
    click("Tecla_PINENTER");
    stopRecording();
    const std::string recording = readFile(masked);
    EXPECT_NE(recording.find(" press --masked\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find(" press PINENTER\n"), std::string::npos) << recording;
    EXPECT_EQ(recording.find("PIN5"), std::string::npos) << recording;
    model.clearCoverage();
    const CtlRun run = panelCtl({QStringLiteral("run"), masked});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("pin.rec:2:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("eco mascarado"), std::string::npos) << run.err;

    const QString whole = dir.filePath(QStringLiteral("pin-inteiro.rec"));
    startRecording(
        whole, {QStringLiteral("--since"), QStringLiteral("now"), QStringLiteral("--show-card")});
    click("Tecla_PIN5");
    stopRecording();
    EXPECT_NE(readFile(whole).find(" press PIN5\n"), std::string::npos) << readFile(whole);
    EXPECT_EQ(QFile::permissions(whole) & (QFile::ReadGroup | QFile::ReadOther), 0);
}

} // namespace
