// velkopad-ctl run against a real device started hidden with no display: a table of scripts
// (each checked for its exit status, the file:line[:column] its message names, and whether the
// steps after the fault ran), the JUnit and TAP reports parsed as a CI tool reads them, the
// artifacts a run keeps, and a device that goes away mid-script.
#include "HeadlessRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

class Scripts : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("velkopad.sock"));
        device.setProcessEnvironment(headless());
        device.start(QStringLiteral(VELKOPAD_PROGRAM),
                     {QStringLiteral("--hidden"), QStringLiteral("--socket"), path});
        ASSERT_TRUE(device.waitForStarted(5000));
        ASSERT_EQ(ctl({QStringLiteral("--wait"), QStringLiteral("10000"), QStringLiteral("state")})
                      .status,
                  0);
    }

    void TearDown() override
    {
        if (device.state() != QProcess::NotRunning) {
            device.kill();
            device.waitForFinished(5000);
        }
    }

    CtlRun finished(QProcess &p)
    {
        CtlRun run;
        if (!p.waitForFinished(60000))
            return run;
        run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        run.out = p.readAllStandardOutput().toStdString();
        run.err = p.readAllStandardError().toStdString();
        return run;
    }

    CtlRun ctl(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(headless());
        p.start(QStringLiteral(VELKOPAD_CTL), QStringList{QStringLiteral("--socket"), path} + args);
        return p.waitForStarted(5000) ? finished(p) : CtlRun{};
    }

    QString script(const std::string &text)
    {
        const QString file = dir.filePath(QStringLiteral("roteiro.txt"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.data(), qint64(text.size()));
        return file;
    }

    // velkopad-ctl record (or any long command) started, once it says it records.
    void startRecording(QProcess &recorder, const QStringList &args)
    {
        recorder.setProcessEnvironment(headless());
        recorder.start(QStringLiteral(VELKOPAD_CTL),
                       QStringList{QStringLiteral("--socket"), path, QStringLiteral("record")} +
                           args);
        ASSERT_TRUE(recorder.waitForStarted(5000));
        recorder.setReadChannel(QProcess::StandardError);
        QByteArray said;
        while (!said.contains("gravando em") && recorder.waitForReadyRead(30000))
            said += recorder.readAllStandardError();
        recordedSaid = said.toStdString();
        ASSERT_NE(recordedSaid.find("gravando em"), std::string::npos) << recordedSaid;
    }

    std::string state(const char *field)
    {
        const CtlRun run = ctl({QStringLiteral("state"), QStringLiteral("--json")});
        const QJsonObject s = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
        return s.value(QLatin1String(field)).toVariant().toString().toStdString();
    }

    QTemporaryDir dir;
    QString path;
    QProcess device;
    std::string recordedSaid;
};

std::string fileText(const QString &name)
{
    std::ifstream in(name.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const QString &name)
{
    struct stat info
    {
    };
    return ::lstat(name.toLocal8Bit().constData(), &info) == 0 ? info.st_mode : 0;
}

TEST_F(Scripts, TableOfScripts)
{
    struct Case
    {
        const char *what;
        std::string text;
        int status;
        const char *says;    // in the one stderr line ("" for none)
        const char *covered; // keys pressed afterwards: which steps ran
    };
    const Case cases[] = {
        {"passing, with comments, blank lines, quotes, a wait, a sleep and output",
         "# a test\n\nwidth 20\npress F1 'F2'   # two keys\ntype \"ab\"\n"
         "expect 'line1=' kbd=1 width=20\nexpect event=switch within 2000\nsleep 1\n"
         "wait --timeout 1000 covered=2\n",
         0, "", "2"},
        {"an expect that does not hold, at its line, with the state it saw",
         "press F1\nexpect 'line1~^APROVADO' within 50\npress F2\n", 6,
         "roteiro.txt:2: expect 'line1~^APROVADO' within 50: não valeu em 50 ms; estado: {", "1"},
        {"an event expect counts from the event the previous one matched",
         "press F1\nexpect event=key\nexpect event=key within 50\npress F2\n", 6,
         "roteiro.txt:3: expect event=key within 50", "1"},
        {"an unknown command, at its column, nothing run", "press F1\n  prss F2\n", 2,
         "roteiro.txt:2:3: comando desconhecido \"prss\"", "0"},
        {"an unknown condition, at its column", "press F1\nexpect line1=A lin2=B\n", 2,
         "roteiro.txt:2:16: condição \"lin2=B\": campo desconhecido", "0"},
        {"an unknown key, at its column", "press F1 F99\n", 2,
         "roteiro.txt:1:10: tecla desconhecida \"F99\"", "0"},
        {"a quote left open", "press F1\ntype 'ab\n", 2,
         "roteiro.txt:2:6: aspas simples abertas aqui e não fechadas", "0"},
        {"a bad within", "expect kbd=1 within soon\n", 2, "roteiro.txt:1:21: within:", "0"},
        {"a script may not run another", "press F1\nrun outro.txt\n", 2,
         "roteiro.txt:2:1: run não pode ser um passo de roteiro", "0"},
        {"a step the device refuses stops the script at its line",
         "press F1\nswipe --sample completo\npress F2\n", 1,
         "roteiro.txt:2: swipe recusado: leitor desligado", "1"},
        {"a line too long", "press F1\n" + std::string(5000, 'x') + "\n", 2,
         "roteiro.txt:2:1: linha com mais de 4096 bytes", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).status, 0);
        const CtlRun run = ctl({QStringLiteral("run"), script(c.text)});
        EXPECT_EQ(run.status, c.status) << run.err;
        if (*c.says) {
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        EXPECT_EQ(state("covered"), c.covered);
    }
}

TEST_F(Scripts, ReadFromStandardInputAndWithTheCommandLinesJson)
{
    QProcess p;
    p.setProcessEnvironment(headless());
    p.start(QStringLiteral(VELKOPAD_CTL),
            {QStringLiteral("--socket"), path, QStringLiteral("--json"), QStringLiteral("run"),
             QStringLiteral("-")});
    ASSERT_TRUE(p.waitForStarted(5000));
    p.write("press F1\nshow\nexpect 'line1=X'\n");
    p.closeWriteChannel();
    const CtlRun run = finished(p);
    EXPECT_EQ(run.status, 6);
    // show printed JSON, and the failure is one JSON object naming the line.
    const QJsonObject shown = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    EXPECT_TRUE(shown.contains(QStringLiteral("lights"))) << run.out;
    const QJsonObject error = QJsonDocument::fromJson(QByteArray::fromStdString(run.err)).object();
    EXPECT_EQ(error.value(QStringLiteral("code")).toString(), QStringLiteral("unmet")) << run.err;
    EXPECT_TRUE(error.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("-:3:")));
    EXPECT_TRUE(error.value(QStringLiteral("state")).isObject());
}

TEST_F(Scripts, JUnitAndTapReportsAsCiToolsReadThem)
{
    const QString file = script("press F1\nexpect covered=1\nshow\nexpect 'line1=NADA'\n"
                                "press F2\nexpect covered=2\n");
    const QString junit = dir.filePath(QStringLiteral("relatorio.xml"));
    const CtlRun run = ctl(
        {QStringLiteral("run"), QStringLiteral("--junit"), junit, QStringLiteral("--tap"), file});
    EXPECT_EQ(run.status, 6);

    // TAP on stdout, the steps' own output on stderr.
    std::vector<std::string> tap;
    for (std::size_t at = 0; at < run.out.size();) {
        const std::size_t nl = run.out.find('\n', at);
        tap.push_back(run.out.substr(at, nl - at));
        at = nl + 1;
    }
    std::vector<std::string> results;
    std::string plan;
    for (const std::string &line : tap) {
        if (line.starts_with("ok ") || line.starts_with("not ok "))
            results.push_back(line);
        else if (line.starts_with("1.."))
            plan = line;
    }
    EXPECT_EQ(tap.front(), "TAP version 13");
    EXPECT_EQ(plan, "1..3");
    ASSERT_EQ(results.size(), 3u) << run.out;
    EXPECT_EQ(results[0], "ok 1 - covered=1");
    EXPECT_EQ(results[1], "not ok 2 - line1=NADA");
    EXPECT_EQ(results[2], "ok 3 - covered=2 # SKIP não executado");
    EXPECT_NE(run.out.find("  state: {\"line1\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Cursor:"), std::string::npos);
    EXPECT_NE(run.err.find("Cursor:"), std::string::npos) << run.err;

    QFile xml(junit);
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&xml);
    struct Testcase
    {
        QString name, outcome;
    };
    std::vector<Testcase> testcases;
    QString suiteCounts;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        const auto name = reader.name();
        const auto attributes = reader.attributes();
        if (name == QLatin1String("testsuite"))
            suiteCounts = attributes.value(QStringLiteral("tests")).toString() + QLatin1Char('/') +
                          attributes.value(QStringLiteral("failures")).toString() +
                          QLatin1Char('/') + attributes.value(QStringLiteral("skipped")).toString();
        else if (name == QLatin1String("testcase"))
            testcases.push_back({attributes.value(QStringLiteral("name")).toString(), {}});
        else if (!testcases.empty() &&
                 (name == QLatin1String("failure") || name == QLatin1String("skipped")))
            testcases.back().outcome = name.toString();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(suiteCounts, QStringLiteral("3/1/1"));
    ASSERT_EQ(testcases.size(), 3u);
    EXPECT_EQ(testcases[0].name, QStringLiteral("covered=1"));
    EXPECT_EQ(testcases[0].outcome, QString());
    EXPECT_EQ(testcases[1].outcome, QStringLiteral("failure"));
    EXPECT_EQ(testcases[2].outcome, QStringLiteral("skipped"));
    // Only the named file: no temporary left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("relatorio")),
              QStringList{QStringLiteral("relatorio.xml")});

    // A script refused whole replaces the report with one error naming its line.
    const CtlRun refused = ctl({QStringLiteral("run"), QStringLiteral("--junit"), junit,
                                script("press F1\nexpect nada\n")});
    EXPECT_EQ(refused.status, 2);
    QFile again(junit);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(again.readAll());
    EXPECT_TRUE(report.contains(QStringLiteral("tests=\"1\" failures=\"0\" errors=\"1\"")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("roteiro.txt:2:8: condição")))
        << report.toStdString();
}

// A CI system keeps reports and shows them to many: a card's number never reaches one whole
// (not in a case's name, its message, TAP, nor the line on stderr), and a report is no more
// readable than the script it came from, whatever the file it replaces allowed.
TEST_F(Scripts, ReportsMaskCardNumbersAndAreNoMoreReadableThanTheirScript)
{
    const mode_t umaskWas = ::umask(022);
    const QString junit = dir.filePath(QStringLiteral("relatorio.xml"));
    for (const mode_t mode : {0600, 0640, 0644}) {
        SCOPED_TRACE(mode);
        // The reader is off: the swipe fails, as it does when no program has it on.
        const QString file = script("swipe --track2 4000056655665556=30121010000000000\n"
                                    "expect 'line1=4000056655665556'\n");
        ASSERT_EQ(::chmod(file.toLocal8Bit().constData(), mode), 0);
        {
            std::ofstream old(junit.toStdString());
            old << "antigo";
        }
        ASSERT_EQ(::chmod(junit.toLocal8Bit().constData(), 0644), 0);
        const CtlRun run = ctl({QStringLiteral("run"), QStringLiteral("--junit"), junit,
                                QStringLiteral("--tap"), file});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(modeOf(junit) & 0777, mode);
        const std::string report = fileText(junit);
        for (const std::string *text : {&report, &run.out, &run.err}) {
            EXPECT_EQ(text->find("4000056655665556"), std::string::npos) << *text;
            EXPECT_EQ(text->find("30121010000000000"), std::string::npos) << *text;
        }
        EXPECT_NE(report.find("swipe --track2 400005******5556="), std::string::npos) << report;
        EXPECT_NE(report.find("line1=400005******5556"), std::string::npos) << report;
        EXPECT_NE(run.out.find("not ok 1 - swipe --track2 400005******5556="), std::string::npos)
            << run.out;
    }
    ::umask(umaskWas);
}

// With --artifacts, a run keeps the device's events, last state and picture in a folder (always,
// or with --artifacts-on-failure only when it failed), no more readable than its script.
TEST_F(Scripts, ArtifactsKeepTheDeviceWhenARunEnds)
{
    struct Case
    {
        const char *what;
        const char *text;
        bool onFailure;
        int status;
        bool kept;
    };
    const Case cases[] = {
        {"an expect that does not hold", "press F1\nexpect 'line1~^APROVADO' within 50\n", false, 6,
         true},
        {"a passing run, always", "press F1\nexpect covered=1\n", false, 0, true},
        {"a passing run, only on failure", "press F1\nexpect covered=1\n", true, 0, false},
        {"a failing run, only on failure", "press F1\nexpect covered=2 within 50\n", true, 6, true},
    };
    const mode_t umaskWas = ::umask(022);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ctl({QStringLiteral("reset")}).status, 0);
        const QString file = script(c.text);
        ASSERT_EQ(::chmod(file.toLocal8Bit().constData(), 0600), 0);
        const QString folder = dir.filePath(QStringLiteral("artefatos%1").arg(++n));
        QStringList args{QStringLiteral("run"), QStringLiteral("--artifacts"), folder};
        if (c.onFailure)
            args << QStringLiteral("--artifacts-on-failure");
        const CtlRun run = ctl(args << file);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (!c.kept) {
            EXPECT_FALSE(QFileInfo::exists(folder));
            continue;
        }
        const QString stateFile = folder + QStringLiteral("/state.json");
        QJsonParseError error{};
        const QJsonObject state =
            QJsonDocument::fromJson(QByteArray::fromStdString(fileText(stateFile)), &error)
                .object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << fileText(stateFile);
        EXPECT_TRUE(state.value(QLatin1String("line1")).isString()) << fileText(stateFile);
        EXPECT_EQ(state.value(QLatin1String("covered")).toInt(), 1) << fileText(stateFile);

        const QString eventsFile = folder + QStringLiteral("/events.jsonl");
        const QList<QByteArray> lines = QByteArray::fromStdString(fileText(eventsFile)).split('\n');
        ASSERT_GT(lines.size(), 1);
        EXPECT_TRUE(lines.last().isEmpty()) << "each event ends its line";
        bool key = false;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QJsonObject event = QJsonDocument::fromJson(lines[i], &error).object();
            EXPECT_EQ(error.error, QJsonParseError::NoError) << lines[i].toStdString();
            EXPECT_TRUE(event.contains(QLatin1String("seq"))) << lines[i].toStdString();
            key = key || event.value(QLatin1String("type")).toString() == QLatin1String("key");
        }
        EXPECT_TRUE(key) << fileText(eventsFile);

        const QString snapshot = folder + QStringLiteral("/snapshot.png");
        EXPECT_TRUE(fileText(snapshot).starts_with("\x89PNG\r\n\x1a\n"));
        for (const QString &kept : {stateFile, eventsFile, snapshot})
            EXPECT_EQ(modeOf(kept) & 0777, 0600u) << kept.toStdString();
    }
    ::umask(umaskWas);
}

// Whatever a script holds (characters XML has no place for, bytes that are not UTF-8, markup),
// its JUnit report is well-formed XML, as xmllint reads it: from a script that ran and from
// one refused whole.
TEST_F(Scripts, JUnitIsWellFormedWhateverTheScriptHolds)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xmllint"), {QStringLiteral("--version")}), 0)
        << "xmllint (libxml2-utils) is needed";
    const QString junit = dir.filePath(QStringLiteral("relatorio.xml"));
    const std::string odd[] = {
        "\xEF\xBF\xBE\xEF\xBF\xBF",  // U+FFFE, U+FFFF
        "a\x01b\x1B[2Jc\x7F",        // C0 controls and DEL, inside quotes
        "\xC2\x85\xC2\x9B",          // C1 controls
        "\xFF\xFE\xC3(\xED\xA0\x80", // not UTF-8: stray bytes, a cut character, a surrogate
        "]]> &amp; <a b=\"c\"> ",    // markup
    };
    for (const std::string &text : odd) {
        SCOPED_TRACE(text);
        const std::string quoted = "'" + text + "'";
        for (const std::string &lines :
             {"expect line1=" + quoted + " within 10\nexpect line2=" + quoted + "\n",
              "press F1\n" + quoted + " F1\n"}) {
            QFile::remove(junit);
            const CtlRun run =
                ctl({QStringLiteral("run"), QStringLiteral("--junit"), junit, script(lines)});
            EXPECT_NE(run.status, 0);
            ASSERT_TRUE(QFile::exists(junit)) << run.err;
            QProcess lint;
            lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), junit});
            ASSERT_TRUE(lint.waitForFinished(30000));
            EXPECT_EQ(lint.exitCode(), 0)
                << lint.readAllStandardError().toStdString() << fileText(junit);
        }
    }
}

// record and snapshot write a new file and rename it over their target: a link planted at the
// target is replaced, never followed; a reader that had the old file open never reads the new
// one (a card's number); a file written again keeps its mode, or 0600 with --show-card.
TEST_F(Scripts, RecordAndSnapshotReplaceTheirTargetAndFollowNoLink)
{
    const mode_t umaskWas = ::umask(022);
    const QString victim = dir.filePath(QStringLiteral("vitima"));
    {
        std::ofstream out(victim.toStdString());
        out << "meu";
    }
    const QString linkRec = dir.filePath(QStringLiteral("link.rec"));
    const QString linkPng = dir.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(victim, linkRec));
    ASSERT_TRUE(QFile::link(victim, linkPng));
    const QString held = dir.filePath(QStringLiteral("cartoes.rec"));
    const QString kept = dir.filePath(QStringLiteral("grupo.rec"));
    for (const QString &name : {held, kept}) {
        std::ofstream out(name.toStdString());
        out << "antigo";
    }
    ASSERT_EQ(::chmod(held.toLocal8Bit().constData(), 0644), 0);
    ASSERT_EQ(::chmod(kept.toLocal8Bit().constData(), 0640), 0);
    std::ifstream reader(held.toStdString()); // open before the recording starts

    struct Case
    {
        QString file;
        QStringList options;
        mode_t mode;
    };
    for (const Case &c :
         {Case{linkRec, {}, 0644}, Case{held, {QStringLiteral("--show-card")}, 0600},
          Case{kept, {}, 0640}}) {
        SCOPED_TRACE(c.file.toStdString());
        QProcess recorder;
        startRecording(recorder, c.options + QStringList{c.file});
        ASSERT_EQ(ctl({QStringLiteral("press"), QStringLiteral("F1")}).status, 0);
        recorder.terminate();
        const CtlRun ended = finished(recorder);
        EXPECT_EQ(ended.status, 0) << ended.err;
        EXPECT_TRUE(S_ISREG(modeOf(c.file))) << modeOf(c.file);
        EXPECT_EQ(modeOf(c.file) & 0777, c.mode);
        EXPECT_TRUE(fileText(c.file).starts_with("# velkopad-ctl gravação 1;"));
    }
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "antigo");

    const CtlRun snapshot = ctl({QStringLiteral("snapshot"), linkPng});
    EXPECT_EQ(snapshot.status, 0) << snapshot.err;
    EXPECT_TRUE(S_ISREG(modeOf(linkPng)));
    EXPECT_TRUE(fileText(linkPng).starts_with("\x89PNG"));
    EXPECT_EQ(fileText(victim), "meu");
    // Nothing left beside the targets.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::System))
        EXPECT_FALSE((name.startsWith(QStringLiteral("link.")) && name.size() > 8) ||
                     name.startsWith(QStringLiteral("cartoes.rec.")) ||
                     name.startsWith(QStringLiteral("grupo.rec.")))
            << name.toStdString();
    ::umask(umaskWas);
}

// A device that has made more than its ring keeps: record starts at the first event it keeps
// and says how many were gone before it; a device that ends leaves the recording whole.
TEST_F(Scripts, ARecordAfterTheRingMovedOnStartsAtTheFirstKeptEvent)
{
    std::string presses;
    for (int line = 0; line < 220; ++line)
        presses += "press F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 F13 F14 F15 F16 F17 F18 F19 F20\n";
    const CtlRun many = ctl({QStringLiteral("run"), script(presses)});
    ASSERT_EQ(many.status, 0) << many.err;

    const QString file = dir.filePath(QStringLiteral("depois.rec"));
    QProcess recorder;
    startRecording(recorder, {file});
    QByteArray said = QByteArray::fromStdString(recordedSaid);
    while (!said.contains("eventos anteriores") && recorder.waitForReadyRead(30000))
        said += recorder.readAllStandardError();
    EXPECT_TRUE(said.contains("velkopad-ctl: record: ")) << said.toStdString();
    EXPECT_TRUE(said.contains(" eventos anteriores já não estavam no aparelho; a gravação começa "
                              "no primeiro guardado\n"))
        << said.toStdString();
    device.kill();
    device.waitForFinished(5000);
    const CtlRun ended = finished(recorder);
    EXPECT_EQ(ended.status, 0) << ended.err;
    const std::string recording = fileText(file);
    EXPECT_TRUE(recording.starts_with("# velkopad-ctl gravação 1;")) << recording;
    EXPECT_NE(recording.find("\n# fim da gravação: 0 linhas, fnv1a64 "), std::string::npos)
        << recording;
}

// What a CI system keeps a test's history by: the suite (--suite, or the script's file name
// without its folders) and each case's name (an expect's --name, or its conditions; a second
// expect of the same conditions numbered), none of which moves when lines are added, comments
// change or the script is run from elsewhere. The suite carries when it ran.
TEST_F(Scripts, CaseNamesStayWhenTheScriptIsEditedOrMoved)
{
    struct Read
    {
        QString suite, timestamp;
        QStringList names, classes;
    };
    const auto junitOf = [&](const QStringList &options, const QString &file) {
        const QString junit = dir.filePath(QStringLiteral("relatorio.xml"));
        const CtlRun run =
            ctl(QStringList{QStringLiteral("run"), QStringLiteral("--junit"), junit} + options +
                QStringList{file});
        EXPECT_EQ(run.status, 0) << run.err;
        QFile xml(junit);
        EXPECT_TRUE(xml.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&xml);
        Read read;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto attributes = reader.attributes();
            if (reader.name() == QLatin1String("testsuite")) {
                read.suite = attributes.value(QStringLiteral("name")).toString();
                read.timestamp = attributes.value(QStringLiteral("timestamp")).toString();
            } else if (reader.name() == QLatin1String("testcase")) {
                read.names << attributes.value(QStringLiteral("name")).toString();
                read.classes << attributes.value(QStringLiteral("classname")).toString();
            }
        }
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
        return read;
    };
    const QStringList names{QStringLiteral("kbd=1 width=40"), QStringLiteral("teclado pronto"),
                            QStringLiteral("kbd=1 width=40 (2)")};
    const Read first =
        junitOf({}, script("expect kbd=1 width=40\nexpect --name 'teclado pronto' kbd=1\n"
                           "expect kbd=1 width=40 within 100\n"));
    EXPECT_EQ(first.names, names);
    EXPECT_EQ(first.suite, QStringLiteral("roteiro.txt"));
    EXPECT_EQ(first.classes, QStringList(3, QStringLiteral("roteiro.txt")));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                    .match(first.timestamp)
                    .hasMatch())
        << first.timestamp.toStdString();

    // Edited (lines added, comments) and moved to another folder.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("outra/pasta")));
    const QString moved = dir.filePath(QStringLiteral("outra/pasta/roteiro.txt"));
    ASSERT_TRUE(QFile::rename(script("# começo\npress F1\n\nexpect kbd=1 width=40   # a tela\n"
                                     "expect --name 'teclado pronto' kbd=1 # outro\n"
                                     "press F2\nexpect kbd=1 width=40 within 100\n"),
                              moved));
    const Read edited = junitOf({}, moved);
    EXPECT_EQ(edited.names, names);
    EXPECT_EQ(edited.suite, QStringLiteral("roteiro.txt"));

    const Read named = junitOf({QStringLiteral("--suite"), QStringLiteral("caixa")}, moved);
    EXPECT_EQ(named.suite, QStringLiteral("caixa"));
    EXPECT_EQ(named.classes, QStringList(3, QStringLiteral("caixa")));
}

// A run that a CI job's timeout ends (SIGTERM, SIGINT, SIGHUP) still writes its JUnit file,
// the step under way an error that names the signal and the rest skipped, closes TAP with its
// plan, and exits 128 + the signal.
TEST_F(Scripts, ARunEndedBySignalWritesItsReports)
{
    const QString file = script("press F1\nexpect covered=1\nexpect hosts=5 within 60000\n"
                                "expect covered=2\n");
    const QString junit = dir.filePath(QStringLiteral("relatorio.xml"));
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QFile::remove(junit);
        const QString folder = dir.filePath(QStringLiteral("artefatos%1").arg(signal));
        QProcess run;
        run.setProcessEnvironment(headless());
        run.start(QStringLiteral(VELKOPAD_CTL),
                  {QStringLiteral("--socket"), path, QStringLiteral("run"), QStringLiteral("--tap"),
                   QStringLiteral("--junit"), junit, QStringLiteral("--artifacts"), folder,
                   QStringLiteral("--artifacts-on-failure"), file});
        ASSERT_TRUE(run.waitForStarted(5000));
        QByteArray tap;
        while (!tap.contains("ok 1 - covered=1\n") && run.waitForReadyRead(30000))
            tap += run.readAllStandardOutput();
        ASSERT_TRUE(tap.contains("ok 1 - covered=1\n")) << tap.toStdString();
        ASSERT_EQ(::kill(pid_t(run.processId()), signal), 0);
        const CtlRun ended = finished(run);
        EXPECT_EQ(ended.status, 128 + signal) << ended.err;
        const std::string why = "interrompido por sinal " + std::to_string(signal);
        EXPECT_NE(ended.err.find(why), std::string::npos) << ended.err;
        const std::string out = tap.toStdString() + ended.out;
        EXPECT_NE(out.find("\nnot ok 2 - hosts=5\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\nok 3 - covered=2 # SKIP"), std::string::npos) << out;
        EXPECT_TRUE(out.ends_with("\n1..3\n")) << out;
        // An interrupted run is a failed one: its artifacts are kept.
        const QJsonObject last =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(fileText(folder + QStringLiteral("/state.json"))))
                .object();
        EXPECT_EQ(last.value(QLatin1String("covered")).toInt(), 1);
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/events.jsonl")));
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/snapshot.png")));

        const std::string report = fileText(junit);
        QXmlStreamReader reader(QByteArray::fromStdString(report));
        QStringList outcomes;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QLatin1String("testcase"))
                outcomes << QStringLiteral("ok");
            else if (reader.name() != QLatin1String("testsuite") &&
                     reader.name() != QLatin1String("testsuites"))
                outcomes.last() = reader.name().toString() + QLatin1Char(' ') +
                                  reader.attributes().value(QStringLiteral("message")).toString();
        }
        EXPECT_FALSE(reader.hasError()) << report;
        ASSERT_EQ(outcomes.size(), 3) << report;
        EXPECT_EQ(outcomes[0], QStringLiteral("ok"));
        EXPECT_TRUE(outcomes[1].startsWith(QStringLiteral("error ")));
        EXPECT_TRUE(outcomes[1].toStdString().ends_with("/roteiro.txt:3: " + why))
            << outcomes[1].toStdString();
        EXPECT_EQ(outcomes[2].toStdString(), "skipped não executado: " + why);
    }
}

// Once a signal came, the run sends the device no further step while it keeps its artifacts:
// what the device saw after the run ended is what the artifacts hold, but for the one step that
// may have been under way.
TEST_F(Scripts, NoStepIsSentAfterTheSignal)
{
    std::string steps = "expect covered=1 within 60000\n";
    // Each press a millisecond apart: seconds of them, far more than the signal takes to come.
    for (int i = 0; i < 3000; ++i)
        steps += "press F2\nsleep 1\n";
    const QString file = script(steps);
    const QString folder = dir.filePath(QStringLiteral("artefatos"));
    QProcess run;
    run.setProcessEnvironment(headless());
    run.start(QStringLiteral(VELKOPAD_CTL),
              {QStringLiteral("--socket"), path, QStringLiteral("run"),
               QStringLiteral("--artifacts"), folder, file});
    ASSERT_TRUE(run.waitForStarted(5000));
    ASSERT_EQ(ctl({QStringLiteral("press"), QStringLiteral("F1")}).status, 0);
    // The run is pressing F2 over and over: stopped in the middle of it.
    ASSERT_EQ(ctl({QStringLiteral("wait"), QStringLiteral("covered=2")}).status, 0);
    ASSERT_EQ(::kill(pid_t(run.processId()), SIGTERM), 0);
    const CtlRun ended = finished(run);
    ASSERT_EQ(ended.status, 128 + SIGTERM) << ended.err;

    const auto presses = [](const std::string &events) {
        std::size_t count = 0;
        for (std::size_t at = 0; (at = events.find("\"name\":\"F2\"", at)) != std::string::npos;
             ++at)
            ++count;
        return count;
    };
    const std::size_t kept = presses(fileText(folder + QStringLiteral("/events.jsonl")));
    const CtlRun seen = ctl({QStringLiteral("events")});
    ASSERT_EQ(seen.status, 0) << seen.err;
    EXPECT_GE(kept, 1u);
    EXPECT_LT(kept, 3000u);
    EXPECT_LE(presses(seen.out), kept + 1);
}

// An expect the device has no wait memory left for is busy, as such a wait is: exit 4, code
// no_room, not a refusal. Each expect of 31 expressions is counted at 31 MiB of the waits'
// 128 MiB: of five runs at once, one is turned away.
TEST_F(Scripts, AnExpectWithNoRoomLeftExits4)
{
    std::string heavy = "expect";
    for (int i = 0; i < 31; ++i)
        heavy += " line1~a{900}";
    const QString file = script(heavy + " within 120000\n");
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < 5; ++i) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->setProcessEnvironment(headless());
        runs.back()->start(QStringLiteral(VELKOPAD_CTL),
                           {QStringLiteral("--socket"), path, QStringLiteral("--json"),
                            QStringLiteral("run"), file});
        ASSERT_TRUE(runs.back()->waitForStarted(5000));
    }
    QProcess *refused = nullptr;
    for (int tries = 0; !refused && tries < 600; ++tries) {
        for (auto &r : runs) {
            if (!refused && (r->state() == QProcess::NotRunning || r->waitForFinished(50)))
                refused = r.get();
        }
    }
    ASSERT_NE(refused, nullptr) << "no expect was refused";
    const std::string why = refused->readAllStandardError().toStdString();
    EXPECT_EQ(refused->exitCode(), 4) << why;
    EXPECT_NE(why.find("sem memória para mais esperas"), std::string::npos) << why;
    EXPECT_NE(why.find("\"code\":\"no_room\""), std::string::npos) << why;
    for (auto &r : runs) {
        r->kill();
        r->waitForFinished(10000);
    }
}

TEST_F(Scripts, ADeviceThatGoesAwayMidScriptExits3)
{
    const QString file = script("press F1\nexpect hosts=5 within 60000\npress F2\n");
    QProcess run;
    run.setProcessEnvironment(headless());
    run.start(QStringLiteral(VELKOPAD_CTL),
              {QStringLiteral("--socket"), path, QStringLiteral("run"), file});
    ASSERT_TRUE(run.waitForStarted(5000));
    // The script has pressed F1 and waits: the device goes.
    ASSERT_EQ(ctl({QStringLiteral("wait"), QStringLiteral("covered=1")}).status, 0);
    device.kill();
    device.waitForFinished(5000);
    const CtlRun result = finished(run);
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("roteiro.txt:2: o VELKOPAD virtual em"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("deixou de responder"), std::string::npos) << result.err;
}

} // namespace
