// velkopad-ctl against a real virtual VELKOPAD started with --hidden and no display at all:
// each command's main path, each failure's one line on stderr and exit status, the key map
// file the device reads at start (a bad one named by line and key, the default kept), names
// of any bytes in paths and in the state, a busy device, and a fake device's broken answers.
#include "DiesWithTest.h"
#include "FakeDevice.h"
#include "HeadlessRun.h"
#include "NormalUser.h"
#include "UniqueFd.h"
#include "VelkoPadControl.h"
#include "VelkoSocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs program with args to its end and collects what it said.
CtlRun runToEnd(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess ctl;
    ctl.setProcessEnvironment(env);
    ctl.start(program, args);
    CtlRun run;
    if (!ctl.waitForStarted(5000) || !ctl.waitForFinished(15000))
        return run;
    run.status = ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1;
    run.out = ctl.readAllStandardOutput().toStdString();
    run.err = ctl.readAllStandardError().toStdString();
    return run;
}

CtlRun runCtl(const QStringList &args, const QProcessEnvironment &env = headless())
{
    return runToEnd(QStringLiteral(VELKOPAD_CTL), args, env);
}

// A command line whose arguments may be any bytes (QProcess takes only text): run by the
// shell, each argument rebuilt there from octal escapes. No argument may end in a newline.
std::pair<QString, QStringList> rawCommand(const char *program,
                                           const std::vector<std::string> &args)
{
    QString script = QStringLiteral("exec \"$0\"");
    for (const std::string &arg : args) {
        script += QStringLiteral(" \"$(printf '%b' '");
        for (const char c : arg) {
            const auto b = static_cast<unsigned char>(c);
            script += std::isalnum(b) ? QString(QChar(b)) : QString::asprintf("\\0%03o", b);
        }
        script += QStringLiteral("')\"");
    }
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QString::fromUtf8(program)}};
}

CtlRun runRawCtl(const std::vector<std::string> &args)
{
    const auto [shell, shellArgs] = rawCommand(VELKOPAD_CTL, args);
    return runToEnd(shell, shellArgs, headless());
}

bool isUtf8(const std::string &text)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    [[maybe_unused]] const QString decoded = decoder(QByteArray::fromStdString(text));
    return !decoder.hasError();
}

// A failure is told on exactly one line of stderr, with nothing on stdout.
void expectFailure(const CtlRun &run, int status, const std::string &message)
{
    EXPECT_EQ(run.status, status) << run.err;
    EXPECT_EQ(run.err.find(message), 0u) << "stderr: " << run.err << "\nwanted: " << message;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
}

class Ctl : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("velkopad.sock"));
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

    // The device with arguments of any bytes: a socket path and a key map path in raw.
    void startDeviceRaw(const std::string &socket, const std::vector<std::string> &extra)
    {
        rawSocket = socket;
        std::vector<std::string> args{"--hidden", "--socket", socket};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto [shell, shellArgs] = rawCommand(VELKOPAD_PROGRAM, args);
        device.setProcessEnvironment(headless());
        diesWithTest(device);
        device.start(shell, shellArgs);
        ASSERT_TRUE(device.waitForStarted(5000));
        ASSERT_TRUE(control.connect(socket, 10000)) << device.readAllStandardError().toStdString();
    }
    CtlRun rawCtl(const std::vector<std::string> &args)
    {
        std::vector<std::string> all{"--socket", rawSocket};
        all.insert(all.end(), args.begin(), args.end());
        return runRawCtl(all);
    }

    void startDevice(const QStringList &extra = {})
    {
        device.setProcessEnvironment(headless());
        device.setProgram(QStringLiteral(VELKOPAD_PROGRAM));
        device.setArguments(
            QStringList{QStringLiteral("--hidden"), QStringLiteral("--socket"), path} + extra);
        diesWithTest(device);
        device.start();
        ASSERT_TRUE(device.waitForStarted(5000));
        ASSERT_TRUE(control.connect(path.toStdString(), 10000))
            << device.readAllStandardError().toStdString();
    }

    CtlRun ctl(QStringList args)
    {
        args.prepend(path);
        args.prepend(QStringLiteral("--socket"));
        return runCtl(args);
    }
    void expectOk(const CtlRun &run)
    {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.err.empty()) << run.err;
    }

    // What the device library would send: a program's connection (role HOST).
    void hostSays(const std::string &lines)
    {
        if (!host) {
            host.reset(velko::connectSocket(rawSocket.empty() ? path.toStdString() : rawSocket));
            ASSERT_GE(host.get(), 0);
            ASSERT_TRUE(velko::sendAll(host.get(), "HELLO 1 HOST\n", 1000));
        }
        ASSERT_TRUE(velko::sendAll(host.get(), lines, 1000));
    }
    void waitState(const char *key, const std::string &value)
    {
        ASSERT_TRUE(control.waitFor([&](const auto &s) {
            return s.count(key) && s.at(key) == value;
        })) << key
            << "=" << value;
    }
    std::string line1() { return control.state()["line1"]; }

    QString writeFile(const char *name, const QByteArray &text)
    {
        QFile file(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }

    QTemporaryDir dir;
    QString path;
    QProcess device;
    VelkoPadControl control;
    velko::UniqueFd host;
    std::string rawSocket;
};

TEST(CtlCommandLine, HelpDocumentsEveryCommand)
{
    const CtlRun run = runCtl({QStringLiteral("--help")});
    EXPECT_EQ(run.status, 0);
    for (const char *text :
         {"show", "state [--json]", "press TECLA", "type TEXTO", "swipe --sample NOME",
          "--track1 T", "swipe --tracks-from ARQUIVO|-", "badread", "unplug", "plug",
          "coverage [--clear]", "width 20|40", "scroll on|off", "keys-to [program|desktop]",
          "run [--pace recorded|fast] [--junit ARQUIVO.xml] [--tap] [--suite NOME]\n",
          "[--artifacts PASTA [--artifacts-on-failure]] [--show-card] ARQUIVO|-",
          "record [--show-card] [--since N|now] ARQUIVO", "--socket CAMINHO", "Saída: 0",
          "6 quando um expect de run não vale"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;

    QProcess device;
    device.setProcessEnvironment(headless());
    device.start(QStringLiteral(VELKOPAD_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(device.waitForFinished(10000));
    // Qt wraps the descriptions where it likes: the words are checked, not the line breaks.
    const QString help = QString::fromUtf8(device.readAllStandardOutput()).simplified();
    EXPECT_TRUE(help.contains(QStringLiteral("--keymap <arquivo>"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("segue com o mapa padrão"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("dispensa a tela"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("--keys-to <modo>"))) << help.toStdString();
}

// Mistakes on the command line are told as such (status 2), before any device is looked for:
// the socket here has nothing behind it.
TEST(CtlCommandLine, MistakesAreToldBeforeLookingForTheDevice)
{
    const QString nowhere = QStringLiteral("/nonexistent/velkopad.sock");
    const std::pair<QStringList, std::string> cases[] = {
        {{}, "velkopad-ctl: falta o comando"},
        {{QStringLiteral("frobnicate")}, "velkopad-ctl: comando desconhecido \"frobnicate\""},
        {{QStringLiteral("--verbose"), QStringLiteral("show")},
         "velkopad-ctl: opção desconhecida \"--verbose\""},
        {{QStringLiteral("show"), QStringLiteral("now")},
         "velkopad-ctl: show: argumento desconhecido \"now\""},
        {{QStringLiteral("press")}, "velkopad-ctl: press: falta o nome da tecla"},
        {{QStringLiteral("press"), QStringLiteral("F1"), QStringLiteral("F99")},
         "velkopad-ctl: tecla desconhecida \"F99\"; as teclas são: F1 F2 F3"},
        {{QStringLiteral("type")}, "velkopad-ctl: type: dê o texto como um único argumento"},
        {{QStringLiteral("swipe")}, "velkopad-ctl: swipe: indique --sample NOME ou ao menos uma"},
        {{QStringLiteral("swipe"), QStringLiteral("--sample"), QStringLiteral("ouro")},
         "velkopad-ctl: swipe: amostra desconhecida \"ouro\"; as amostras são: completo, "
         "trilha2, erro"},
        {{QStringLiteral("swipe"), QStringLiteral("--sample"), QStringLiteral("erro"),
          QStringLiteral("--track2"), QStringLiteral("1")},
         "velkopad-ctl: swipe: use --sample ou as trilhas, não os dois"},
        {{QStringLiteral("swipe"), QStringLiteral("--track2")},
         "velkopad-ctl: swipe: falta o valor de \"--track2\""},
        {{QStringLiteral("state"), QStringLiteral("--xml")},
         "velkopad-ctl: state: argumento desconhecido \"--xml\""},
        {{QStringLiteral("coverage"), QStringLiteral("--all")},
         "velkopad-ctl: coverage: argumento desconhecido \"--all\""},
        {{QStringLiteral("width"), QStringLiteral("30")}, "velkopad-ctl: width: use 20 ou 40"},
        {{QStringLiteral("scroll"), QStringLiteral("yes")}, "velkopad-ctl: scroll: use on ou off"},
        {{QStringLiteral("--wait"), QStringLiteral("soon"), QStringLiteral("show")},
         "velkopad-ctl: --wait: um número de milissegundos"},
        {{QStringLiteral("-x"), QStringLiteral("show")}, "velkopad-ctl: opção desconhecida \"-x\""},
        {{QStringLiteral("--wait")}, "velkopad-ctl: falta o valor de \"--wait\""},
        {{QStringLiteral("--socket"), QString(), QStringLiteral("show")},
         "velkopad-ctl: --socket: o caminho está vazio"},
        // After the command everything is its own: --help there is no request for help.
        {{QStringLiteral("press"), QStringLiteral("F1"), QStringLiteral("F2"),
          QStringLiteral("--help")},
         "velkopad-ctl: tecla desconhecida \"--help\""},
        {{QStringLiteral("show"), QStringLiteral("--help")},
         "velkopad-ctl: show: argumento desconhecido \"--help\""},
        {{QStringLiteral("swipe"), QStringLiteral("--bogus"), QStringLiteral("1")},
         "velkopad-ctl: swipe: argumento desconhecido \"--bogus\""},
        {{QStringLiteral("state"), QStringLiteral("--"), QStringLiteral("--json")},
         "velkopad-ctl: state: argumento desconhecido \"--json\""},
        {{QStringLiteral("frob\x1b[2J")}, "velkopad-ctl: comando desconhecido \"frob\\x1B[2J\""},
    };
    for (const auto &[args, message] : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        expectFailure(runCtl(QStringList{QStringLiteral("--socket"), nowhere} + args), 2, message);
    }
    // The full list of key names, PIN pad included, for the unknown key.
    const CtlRun run = runCtl({QStringLiteral("press"), QStringLiteral("A")});
    EXPECT_NE(run.err.find(" F32 7 8 9 4 5 6 1 2 3 0 00 ENT PIN1 "), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with(" PINCLEAR PIN0 PINENTER\n")) << run.err;
}

TEST(CtlCommandLine, NoDeviceNamesTheSocketTried)
{
    QTemporaryDir dir;
    const QString sock = dir.filePath(QStringLiteral("none.sock"));
    expectFailure(runCtl({QStringLiteral("--socket"), sock, QStringLiteral("show")}), 3,
                  "velkopad-ctl: nenhum VELKOPAD virtual responde em " + sock.toStdString() + " ");
    // Without --socket, the path the device library would use.
    QProcessEnvironment env = headless();
    env.insert(QStringLiteral("VELKO_SOCKET"), sock);
    expectFailure(runCtl({QStringLiteral("press"), QStringLiteral("F1")}, env), 3,
                  "velkopad-ctl: nenhum VELKOPAD virtual responde em " + sock.toStdString() + " ");
}

// velkopad-ctl's own paths are bytes as given too: one that is not UTF-8 is named escaped.
TEST(CtlCommandLine, APathThatIsNotUtf8IsUsedAsGiven)
{
    QTemporaryDir dir;
    const std::string sock = dir.filePath(QStringLiteral("nada-")).toStdString() + "\xff.sock";
    const CtlRun run = runRawCtl({"--socket", sock, "show"});
    expectFailure(run, 3,
                  "velkopad-ctl: nenhum VELKOPAD virtual responde em " +
                      dir.filePath(QStringLiteral("nada-")).toStdString() + "\\xFF.sock ");
    EXPECT_TRUE(isUtf8(run.err)) << run.err;
}

// However the device is ended (its user's Ctrl+C, a closed terminal, a service manager's
// stop), it removes its socket and lock file, and the folder it made for them; a folder that
// was there before stays.
TEST_F(Ctl, AnEndedDeviceLeavesNothingBehind)
{
    struct Case
    {
        int signal;
        const char *folder; // under the test's folder; empty: the test's folder itself
    };
    for (const Case c :
         {Case{SIGTERM, "run"}, Case{SIGINT, "run"}, Case{SIGHUP, "run"}, Case{SIGTERM, ""}}) {
        SCOPED_TRACE(testing::Message() << "signal " << c.signal << " folder '" << c.folder << "'");
        const QString folder = *c.folder ? dir.filePath(QLatin1String(c.folder)) : dir.path();
        path = folder + QStringLiteral("/velkopad.sock");
        startDevice();
        ASSERT_TRUE(QFileInfo::exists(path + QStringLiteral(".lock")));
        control.disconnect();
        ::kill(static_cast<pid_t>(device.processId()), c.signal);
        ASSERT_TRUE(device.waitForFinished(10000));
        EXPECT_EQ(device.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(device.exitCode(), 0) << device.readAllStandardError().toStdString();
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".lock")));
        EXPECT_EQ(QFileInfo::exists(folder), !*c.folder);
    }
}

TEST_F(Ctl, ShowPressTypeAndCoverage)
{
    startDevice();
    hostSays("ECHO 0 1\n");
    waitState("echo", "1");

    expectOk(ctl({QStringLiteral("press"), QStringLiteral("F22"), QStringLiteral("f5"),
                  QStringLiteral("F21"), QStringLiteral("F22"), QStringLiteral("F30")}));
    expectOk(ctl({QStringLiteral("type"), QStringLiteral("vai 100,00\n")}));
    EXPECT_EQ(line1().substr(0, 16), "test vai 100,00 ");

    hostSays("CAPSLOCK\nGOTO 2 3\n");
    waitState("capslock", "1");
    const CtlRun shown = ctl({QStringLiteral("show")});
    expectOk(shown);
    const std::string rule = "+" + std::string(40, '-') + "+\n";
    EXPECT_EQ(shown.out, rule + "|test vai 100,00" + std::string(25, ' ') + "|\n|" +
                             std::string(40, ' ') + "|\n" + rule +
                             "Cursor: linha 2, coluna 3\n"
                             "Acesas: Caps Lock, Eco, Teclado habilitado\n"
                             "Apagadas: Num Lock, Buzzer, Bip de tecla, Eco com asteriscos, Eco "
                             "interno, Leitor de cartão, PIN pad\n"
                             "Cabo: conectado (programas: 1)\n");

    // F22 F5 F21 F30, then v a i 1 00 F31 and Enter on F32: 11 keys.
    const CtlRun coverage = ctl({QStringLiteral("coverage")});
    expectOk(coverage);
    EXPECT_EQ(coverage.out.substr(0, coverage.out.find('\n')), "Cobertura: 11 de 44 teclas");
    EXPECT_NE(coverage.out.find("\nFaltam: F2 F3 F4 F6 "), std::string::npos) << coverage.out;
    EXPECT_EQ(coverage.out.find(" F22 "), std::string::npos) << coverage.out;
    expectOk(ctl({QStringLiteral("coverage"), QStringLiteral("--clear")}));
    EXPECT_EQ(ctl({QStringLiteral("coverage")}).out.substr(0, 27), "Cobertura: 0 de 44 teclas\nF");
}

TEST_F(Ctl, PressAndTypeRefusals)
{
    startDevice();
    expectFailure(ctl({QStringLiteral("press"), QStringLiteral("F1"), QStringLiteral("pin5")}), 1,
                  "velkopad-ctl: press pin5: PIN desligado");
    EXPECT_EQ(control.state()["covered"], "1"); // F1 went before the refused key

    // Typing stops before the first key when some character cannot be typed.
    const std::pair<QString, std::string> cases[] = {
        {QStringLiteral("ab#c"),
         "velkopad-ctl: type: nenhuma tecla envia \"#\" (caractere 3 do texto)"},
        {QStringLiteral("aB"), "velkopad-ctl: type: nenhuma tecla envia \"B\" (caractere 2 do "
                               "texto, com o Caps Lock desligado)"},
        {QStringLiteral("x€"), "velkopad-ctl: type: nenhuma tecla envia \"€\" (caractere 2"},
        {QStringLiteral("zł"), "velkopad-ctl: type: o caractere na posição 2 do texto não existe "
                               "em Windows-1252"},
    };
    for (const auto &[text, message] : cases)
        expectFailure(ctl({QStringLiteral("type"), text}), 1, message);
    EXPECT_EQ(control.state()["covered"], "1");
}

TEST_F(Ctl, StateAsJsonAndDisplaySettings)
{
    startDevice();
    expectOk(ctl({QStringLiteral("width"), QStringLiteral("20")}));
    expectOk(ctl({QStringLiteral("scroll"), QStringLiteral("on")}));
    expectOk(ctl({QStringLiteral("press"), QStringLiteral("ENT")}));
    expectOk(ctl({QStringLiteral("unplug")}));

    const CtlRun run = ctl({QStringLiteral("state"), QStringLiteral("--json")});
    expectOk(run);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
    ASSERT_TRUE(doc.isObject());
    const QJsonObject s = doc.object();
    EXPECT_EQ(s[QLatin1String("width")], QJsonValue(20));
    EXPECT_EQ(s[QLatin1String("scroll")], QJsonValue(true));
    EXPECT_EQ(s[QLatin1String("plugged")], QJsonValue(false));
    EXPECT_EQ(s[QLatin1String("reader")], QJsonValue(false));
    EXPECT_EQ(s[QLatin1String("row")], QJsonValue(1));
    EXPECT_EQ(s[QLatin1String("covered")], QJsonValue(1));
    EXPECT_EQ(s[QLatin1String("line1")], QJsonValue(QString(20, QLatin1Char(' '))));
    EXPECT_EQ(s[QLatin1String("keymap")], QJsonValue(QStringLiteral("")));
    EXPECT_EQ(s[QLatin1String("uncovered")].toArray().size(), 43);
    EXPECT_EQ(s[QLatin1String("uncovered")].toArray().last(), QJsonValue(QStringLiteral("00")));
    for (const char *key : {"line2", "column", "buzzer", "keybeep", "pin", "echo", "echoast",
                            "echoint", "kbd", "numlock", "capslock", "hosts", "swipes"})
        EXPECT_TRUE(s.contains(QLatin1String(key))) << key;

    expectOk(ctl({QStringLiteral("plug")}));
    const CtlRun plain = ctl({QStringLiteral("state")});
    expectOk(plain);
    EXPECT_NE(plain.out.find("\nplugged=1\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("\nwidth=20\n"), std::string::npos) << plain.out;
}

TEST_F(Ctl, SwipesAndTheirRefusals)
{
    startDevice();
    expectFailure(
        ctl({QStringLiteral("swipe"), QStringLiteral("--sample"), QStringLiteral("completo")}), 1,
        "velkopad-ctl: swipe recusado: leitor desligado");
    expectFailure(ctl({QStringLiteral("badread")}), 1,
                  "velkopad-ctl: badread recusado: leitor desligado");

    hostSays("READER 1\n");
    waitState("reader", "1");
    expectOk(
        ctl({QStringLiteral("swipe"), QStringLiteral("--sample"), QStringLiteral("completo")}));
    expectOk(ctl({QStringLiteral("swipe"), QStringLiteral("--sample"), QStringLiteral("erro")}));
    expectOk(ctl({QStringLiteral("swipe"), QStringLiteral("--track2"),
                  QStringLiteral("4111111111111111=29121010000000000")}));
    expectOk(ctl({QStringLiteral("badread")}));
    EXPECT_EQ(control.state()["swipes"], "4");

    const std::pair<QStringList, std::string> broken[] = {
        {{QStringLiteral("--track2"), QStringLiteral("12A")},
         "velkopad-ctl: swipe recusado: Trilha 2: caractere inválido"},
        {{QStringLiteral("--track1"), QString(77, QLatin1Char('A'))},
         "velkopad-ctl: swipe recusado: Trilha 1: no máximo 76 caracteres"},
        {{QStringLiteral("--track3"), QString(200, QLatin1Char('1'))},
         "velkopad-ctl: swipe recusado: Trilha 3: no máximo 104 caracteres"},
        {{QStringLiteral("--track1"), QString()},
         "velkopad-ctl: swipe recusado: O cartão não tem nenhuma trilha"},
    };
    for (const auto &[tracks, message] : broken)
        expectFailure(ctl(QStringList{QStringLiteral("swipe")} + tracks), 1, message);

    expectOk(ctl({QStringLiteral("unplug")}));
    expectFailure(
        ctl({QStringLiteral("swipe"), QStringLiteral("--sample"), QStringLiteral("trilha2")}), 1,
        "velkopad-ctl: swipe recusado: cabo desconectado");
    expectFailure(ctl({QStringLiteral("badread")}), 1,
                  "velkopad-ctl: badread recusado: cabo desconectado");
    EXPECT_EQ(control.state()["swipes"], "4");
}

// Track data kept off the command line (where ps shows it to every user): one track from
// standard input, or every track from a file (or standard input) of trackN=DATA lines.
TEST_F(Ctl, SwipeReadsItsTracksFromStandardInputOrAFile)
{
    startDevice();
    hostSays("READER 1\n");
    waitState("reader", "1");
    const auto swiped = [&](const QStringList &args, const QByteArray &input) {
        QProcess p;
        p.setProcessEnvironment(headless());
        p.start(QStringLiteral(VELKOPAD_CTL),
                QStringList{QStringLiteral("--socket"), path, QStringLiteral("swipe")} + args);
        EXPECT_TRUE(p.waitForStarted(5000));
        p.write(input);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(15000));
        CtlRun run{p.exitCode(), p.readAllStandardOutput().toStdString(),
                   p.readAllStandardError().toStdString()};
        return run;
    };
    const QString tracksFile = dir.filePath(QStringLiteral("trilhas"));
    QFile file(tracksFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# o cartão de teste\ntrack1=B4000056655665556^TESTE/CARTAO^3012101\n\n"
               "track2=4000056655665556=30121010000000000\n");
    file.close();
    struct Case
    {
        QStringList args;
        QByteArray input;
        const char *tracks; // the event's, or "" for a refusal
        const char *refusal;
    };
    const Case cases[] = {
        {{QStringLiteral("--track2"), QStringLiteral("-")},
         "4111111111111111=29121010000000000\r\n",
         "[2]",
         ""},
        {{QStringLiteral("--track1"), QStringLiteral("BX^Y^1"), QStringLiteral("--track2"),
          QStringLiteral("-")},
         "4111111111111111=2912\n",
         "[1,2]",
         ""},
        {{QStringLiteral("--tracks-from"), tracksFile}, "", "[1,2]", ""},
        {{QStringLiteral("--tracks-from"), QStringLiteral("-")}, "track3=0123456789\n", "[3]", ""},
        {{QStringLiteral("--track2"), QStringLiteral("-"), QStringLiteral("--track3"),
          QStringLiteral("-")},
         "",
         "",
         "velkopad-ctl: swipe: só uma trilha (ou --tracks-from) pode vir da entrada"},
        {{QStringLiteral("--tracks-from"), QStringLiteral("-")},
         "track2=1\ntrack2=2\n",
         "",
         "velkopad-ctl: swipe: --tracks-from entrada padrão, linha 2: trilha repetida"},
        {{QStringLiteral("--tracks-from"), QStringLiteral("-")},
         "4111111111111111=2912\n",
         "",
         "velkopad-ctl: swipe: --tracks-from entrada padrão, linha 1: use track1=DADOS"},
        {{QStringLiteral("--tracks-from"), dir.filePath(QStringLiteral("nada"))},
         "",
         "",
         "velkopad-ctl: swipe: \""},
        {{QStringLiteral("--track2"), QStringLiteral("-")},
         QByteArray(9000, '1'),
         "",
         "velkopad-ctl: swipe: entrada padrão: mais de 8192 bytes"},
        {{QStringLiteral("--track2"), QStringLiteral("-")},
         "",
         "",
         "velkopad-ctl: swipe recusado: O cartão não tem nenhuma trilha"},
    };
    int swipes = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CtlRun run = swiped(c.args, c.input);
        if (*c.tracks) {
            expectOk(run);
            ++swipes;
            const CtlRun events = ctl({QStringLiteral("events")});
            const std::string last =
                events.out.substr(events.out.rfind('\n', events.out.size() - 2) + 1);
            EXPECT_NE(last.find("\"tracks\":" + std::string(c.tracks)), std::string::npos) << last;
        } else {
            EXPECT_NE(run.status, 0);
            EXPECT_EQ(run.err.find(c.refusal), 0u) << run.err;
        }
        EXPECT_EQ(control.state()["swipes"], std::to_string(swipes));
    }
}

TEST_F(Ctl, KeyMapFileProgramsTheKeys)
{
    const QString file = writeFile("lab.json", "{\n  \"F1\": \"ol\xc3\xa1\",\n"
                                               "  \"ENT\": {\"key\": \"Tab\"},\n"
                                               "  \"F2\": \"\"\n}\n");
    startDevice({QStringLiteral("--keymap"), file});
    hostSays("ECHO 0 1\n");
    waitState("echo", "1");
    expectOk(ctl({QStringLiteral("press"), QStringLiteral("F1"), QStringLiteral("F2")}));
    expectOk(ctl({QStringLiteral("type"), QStringLiteral("olá")}));
    EXPECT_EQ(line1().substr(0, 7), "ol\xe1ol\xe1 ");
    EXPECT_EQ(control.state()["keymap"], "lab.json");
}

TEST_F(Ctl, BadKeyMapFileIsToldAndTheDefaultMapStays)
{
    const QString file = writeFile("bad.json", "{\n  \"F1\": \"x\",\n  \"F40\": \"y\"\n}\n");
    startDevice({QStringLiteral("--keymap"), file});
    device.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(device.bytesAvailable() > 0 || device.waitForReadyRead(5000));
    const std::string told = QString::fromUtf8(device.readAllStandardError()).toStdString();
    EXPECT_EQ(told, "velkopad-virtual: " + file.toStdString() +
                        ": linha 3: tecla \"F40\" desconhecida (teclas: F1 F2 F3 F4 F5 F6 F7 F8 "
                        "F9 F10 F11 F12 F13 F14 F15 F16 F17 F18 F19 F20 F21 F22 F23 F24 F25 F26 "
                        "F27 F28 F29 F30 F31 F32 7 8 9 4 5 6 1 2 3 0 00 ENT) (fica o mapa de "
                        "teclas padrão)\n");
    hostSays("ECHO 0 1\n");
    waitState("echo", "1");
    expectOk(ctl({QStringLiteral("press"), QStringLiteral("F1")})); // not the file's "x"
    EXPECT_EQ(line1().substr(0, 2), "a ");
    EXPECT_EQ(control.state()["keymap"], "");
}

TEST_F(Ctl, AHugeNumberInTheKeyMapFileIsToldInAShortLine)
{
    const QString file = writeFile("numero.json", "{\"F1\": 1" + QByteArray(60000, '7') + "e}\n");
    startDevice({QStringLiteral("--keymap"), file});
    device.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(device.bytesAvailable() > 0 || device.waitForReadyRead(5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the rest, were it long
    const std::string told = device.readAllStandardError().toStdString();
    EXPECT_NE(told.find("número inválido"), std::string::npos) << told.substr(0, 200);
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1);
    EXPECT_LT(told.size(), 400u) << told.substr(0, 200);
}

// After the command everything is its argument: nothing is pressed for a "--help" among the
// keys, and "type --help" types that text (which no key of the default map sends).
TEST_F(Ctl, ArgumentsAfterTheCommandAreTheCommands)
{
    startDevice();
    expectFailure(ctl({QStringLiteral("press"), QStringLiteral("F1"), QStringLiteral("--help")}), 2,
                  "velkopad-ctl: tecla desconhecida \"--help\"");
    expectFailure(ctl({QStringLiteral("type"), QStringLiteral("--help")}), 1,
                  "velkopad-ctl: type: nenhuma tecla envia \"-\" (caractere 1 do texto)");
    EXPECT_EQ(control.state()["covered"], "0");
    expectOk(ctl({QStringLiteral("type"), QStringLiteral("--"), QStringLiteral("ab")}));
    expectOk(ctl({QStringLiteral("--"), QStringLiteral("press"), QStringLiteral("F3")}));
    EXPECT_EQ(control.state()["covered"], "3");
}

// Whatever the key map file is called, plain state is one field per line and --json one
// object of valid UTF-8; the name travels cut on a character boundary. The socket and key
// map paths are used as given, bytes that are not UTF-8 included.
TEST_F(Ctl, StateHoldsAnyNameOnItsOwnLineAndInValidJson)
{
    struct Case
    {
        std::string file;
        QString json;      // the key map's name in state --json
        std::string plain; // its line in state
    };
    const std::string longName = std::string(199, 'a') + "\xc3\xa9.json";
    const Case cases[] = {
        {longName, QString(199, QLatin1Char('a')), "keymap=" + std::string(199, 'a')},
        {"lab\nhosts=7.json", QStringLiteral("lab\nhosts=7.json"), "keymap=lab\\nhosts=7.json"},
        {"esc\x1b[2J\\.json", QStringLiteral("esc\x1b[2J\\.json"), "keymap=esc\\x1B[2J\\\\.json"},
        {"mapa-\xff.json", QStringLiteral("mapa-\uFFFD.json"), "keymap=mapa-\\xFF.json"},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plain);
        const std::string file = dir.path().toStdString() + "/" + c.file;
        std::ofstream(file, std::ios::binary) << "{\"F1\": \"z\"}";
        // A socket named in raw bytes as well.
        startDeviceRaw(dir.path().toStdString() + "/s" + std::to_string(round++) + "\xff.sock",
                       {"--keymap", file});
        hostSays("ECHO 0 1\n");
        ASSERT_TRUE(control.waitFor([](const auto &s) { return s.at("echo") == "1"; }));
        ASSERT_EQ(rawCtl({"press", "F1"}).status, 0); // the file's map is in force
        EXPECT_EQ(line1().substr(0, 1), "z");

        const CtlRun json = rawCtl({"state", "--json"});
        expectOk(json);
        EXPECT_TRUE(isUtf8(json.out)) << json.out;
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
        EXPECT_EQ(doc.object()[QLatin1String("keymap")].toString(), c.json);
        EXPECT_EQ(doc.object()[QLatin1String("hosts")], QJsonValue(1));

        const CtlRun plain = rawCtl({"state"});
        expectOk(plain);
        EXPECT_TRUE(isUtf8(plain.out)) << plain.out;
        EXPECT_EQ(std::count(plain.out.begin(), plain.out.end(), '\n'), 25) << plain.out;
        EXPECT_NE(plain.out.find("\nhosts=1\n"), std::string::npos) << plain.out;
        EXPECT_NE(plain.out.find("\n" + c.plain + "\nkeysto=program\n"), std::string::npos)
            << plain.out;

        control.disconnect();
        host.reset();
        device.terminate();
        ASSERT_TRUE(device.waitForFinished(5000));
        // By their bytes: Qt's own removal of the folder cannot name these files.
        unlink(file.c_str());
        unlink(rawSocket.c_str());
        unlink((rawSocket + ".lock").c_str());
    }
}

// With every control slot taken, velkopad-ctl says the device is busy (its own status), a
// program still gets in, and once a slot is free velkopad-ctl is served again.
TEST_F(Ctl, ABusyDeviceIsToldAsBusyAndProgramsStillGetIn)
{
    startDevice();
    std::vector<velko::UniqueFd> held;
    std::string refusal;
    for (int i = 0; i < 200 && refusal.empty(); ++i) {
        const int fd = velko::connectSocket(path.toStdString());
        ASSERT_GE(fd, 0);
        held.emplace_back(fd);
        ASSERT_TRUE(velko::sendAll(fd, "HELLO 1 CONTROL\n", 1000));
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        char data[256] = {};
        const ssize_t n = recv(fd, data, sizeof data - 1, 0);
        ASSERT_GT(n, 0);
        if (std::string(data) != "HELLO 1 DEVICE\n")
            refusal = data;
    }
    EXPECT_TRUE(refusal.starts_with("ERR ocupado")) << refusal;
    EXPECT_LE(held.size(), 64u);

    expectFailure(ctl({QStringLiteral("state")}), 4,
                  "velkopad-ctl: o VELKOPAD virtual em " + path.toStdString() +
                      " está ocupado (ocupado: já há ");
    hostSays(""); // a program's connection is served
    velko::LineBuffer lines;
    bool greeted = false;
    pollfd p{host.get(), POLLIN, 0};
    for (int i = 0; i < 50 && !greeted && poll(&p, 1, 100) >= 0; ++i) {
        char data[256];
        const ssize_t n = recv(host.get(), data, sizeof data, MSG_DONTWAIT);
        for (const auto &line : lines.feed(std::string_view(data, n > 0 ? std::size_t(n) : 0)))
            greeted = greeted || line == "HELLO 1 DEVICE";
    }
    EXPECT_TRUE(greeted);

    held.front().reset();
    const CtlRun again =
        ctl({QStringLiteral("--wait"), QStringLiteral("5000"), QStringLiteral("state")});
    expectOk(again);
    EXPECT_NE(again.out.find("\nhosts=1\n"), std::string::npos) << again.out;
}

// A device this user may not use is told as such, not as a missing device: one behind a folder
// closed to the user, and one of another user behind a folder and socket open to all.
TEST_F(Ctl, ADeviceThisUserMayNotUseIsToldAsSuch)
{
    std::string why;
    const auto user = NormalUser::get(&why);
    if (!user)
        GTEST_SKIP() << why;
    if (user->uid() == geteuid())
        GTEST_SKIP() << "run as root, to run velkopad-ctl as another user";
    if (!user->canRun(QStringLiteral(VELKOPAD_CTL)))
        GTEST_SKIP() << "user " << user->uid() << " cannot reach " << VELKOPAD_CTL;
    startDevice();
    const auto asUser = [&](const QStringList &args) {
        const auto [program, arguments] =
            user->command(QStringLiteral(VELKOPAD_CTL), QStringList{QStringLiteral("--socket"), path} + args);
        return runToEnd(program, arguments, headless());
    };
    const std::string where = " o VELKOPAD virtual em " + path.toStdString();
    expectFailure(asUser({QStringLiteral("--wait"), QStringLiteral("10000"), QStringLiteral("state")}),
                  1, "velkopad-ctl: sem permissão para usar" + where + ": " + dir.path().toStdString());
    const CtlRun json = asUser({QStringLiteral("--json"), QStringLiteral("state")});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.err.find("\"code\":\"permission_denied\""), std::string::npos) << json.err;

    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    expectFailure(asUser({QStringLiteral("state")}), 1,
                  "velkopad-ctl:" + where + " roda como outro usuário");
    EXPECT_TRUE(control.state().count("line1")) << "the device answers its own user still";
}

// A device (here a fake one) whose STATE breaks the rules: velkopad-ctl passes none of it on.
TEST(CtlFakeDevice, AStateThatBreaksTheRulesIsAnError)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("fake.sock")).toStdString();

    const std::vector<std::string> good = {"line1=" + std::string(40, ' '),
                                           "line2=" + std::string(40, ' '),
                                           "row=1",
                                           "column=1",
                                           "width=40",
                                           "scroll=0",
                                           "buzzer=0",
                                           "keybeep=0",
                                           "reader=0",
                                           "pin=0",
                                           "echo=0",
                                           "echoast=0",
                                           "echoint=0",
                                           "kbd=1",
                                           "numlock=0",
                                           "capslock=0",
                                           "plugged=1",
                                           "hosts=0",
                                           "covered=0",
                                           "swipes=0",
                                           "uncovered=F1,00,ENT",
                                           "keymap=",
                                           "keysto=desktop",
                                           "keysvia=",
                                           "keysfault="};
    const auto with = [&](const std::string &field) {
        std::vector<std::string> fields = good;
        const std::string key = field.substr(0, field.find('=') + 1);
        auto it = std::find_if(fields.begin(), fields.end(),
                               [&](const std::string &f) { return f.starts_with(key); });
        if (it != fields.end())
            *it = field;
        else
            fields.push_back(field);
        return fields;
    };
    auto without = good;
    without.pop_back();
    auto twice = good;
    twice.push_back("row=2");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {good, ""},
        {with("row=--"), "\"row=--\""},
        {with("row=-1"), "\"row=-1\""},
        {with("width="), "\"width=\""},
        {with("swipes=007"), "\"swipes=007\""},
        {with("plugged=2"), "\"plugged=2\""},
        {with("uncovered=F1,PIN5"), "\"uncovered=F1,PIN5\""},
        {with("line1=" + std::string(41, 'x')), "\"line1=xxxx"},
        {with("evil=1"), "campo desconhecido \"evil=1\""},
        {with("keysto=Desktop"), "\"keysto=Desktop\""},
        {without, "falta o campo \"keysfault\""},
        {twice, "campo repetido \"row\""},
    };
    for (const auto &[fields, problem] : cases) {
        SCOPED_TRACE(problem);
        const FakeDevice fake(
            path, {{FakeDevice::expect("HELLO 1 CONTROL"), FakeDevice::send("HELLO 1 DEVICE\n"),
                    FakeDevice::expect("STATE"),
                    FakeDevice::send(velko::formatMessage(velko::Verb::State, fields))}});
        ASSERT_TRUE(fake.listening()) << fake.error();
        const CtlRun run = runCtl(
            {QStringLiteral("--socket"), QString::fromStdString(path), QStringLiteral("state")});
        if (problem.empty()) {
            // One line per field, as the device sent them.
            std::string lines;
            for (const std::string &field : good)
                lines += field + "\n";
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, lines);
        } else {
            expectFailure(run, 1,
                          "velkopad-ctl: o aparelho respondeu um estado inválido: " + problem);
        }
    }
}

// A peer that answers STATE with a terminal's escapes and a NUL in the display lines (which the
// check lets through, as a device's display may hold control bytes), one that greets as
// something other than a device of this version, and output that cannot be written.
TEST(CtlFakeDevice, WhatThePeerSaysNeverReachesTheTerminalRawAndLostOutputFails)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("fake.sock")).toStdString();
    const QString socket = QString::fromStdString(path);
    const std::string escapes = "\x1b[2J\x1b]0;dominado\x07";
    const std::string line1 = escapes + std::string(40 - escapes.size(), ' ');
    const std::string line2 = std::string("ab") + '\0' + "cd" + std::string(35, ' ');
    const std::vector<std::string> fields = {
        "line1=" + line1, "line2=" + line2, "row=1",          "column=1",  "width=40",
        "scroll=0",       "buzzer=0",       "keybeep=0",      "reader=0",  "pin=0",
        "echo=0",         "echoast=0",      "echoint=0",      "kbd=1",     "numlock=0",
        "capslock=0",     "plugged=1",      "hosts=0",        "covered=0", "swipes=0",
        "uncovered=F1",   "keymap=",        "keysto=program", "keysvia=",  "keysfault="};
    {
        const FakeDevice fake(
            path, {{FakeDevice::expect("HELLO 1 CONTROL"), FakeDevice::send("HELLO 1 DEVICE\n"),
                    FakeDevice::expect("STATE"),
                    FakeDevice::send(velko::formatMessage(velko::Verb::State, fields))}});
        ASSERT_TRUE(fake.listening()) << fake.error();
        const CtlRun run = runCtl({QStringLiteral("--socket"), socket, QStringLiteral("show")});
        EXPECT_EQ(run.status, 0) << run.err;
        for (const char c : run.out)
            EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
        EXPECT_NE(run.out.find("\\x1B[2J\\x1B]0;dominado\\x07"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("ab\\x00cd"), std::string::npos) << run.out;
        // The box holds: its two lines as wide as its rules.
        const QStringList lines = QString::fromStdString(run.out).split(QLatin1Char('\n'));
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines[0], lines[3]);
        EXPECT_EQ(lines[1].size(), lines[0].size()) << lines[1].toStdString();
        EXPECT_EQ(lines[2].size(), lines[0].size()) << lines[2].toStdString();

        // A state that could not be written is no success: not to a full disk, not to a
        // closed output.
        QProcess full;
        full.setStandardOutputFile(QStringLiteral("/dev/full"));
        full.start(QStringLiteral(VELKOPAD_CTL),
                   {QStringLiteral("--socket"), socket, QStringLiteral("state"),
                    QStringLiteral("--json")});
        ASSERT_TRUE(full.waitForFinished(15000));
        EXPECT_EQ(full.exitCode(), 1);
        const QString fullErr = QString::fromUtf8(full.readAllStandardError());
        // --json asks for the failure as JSON too.
        EXPECT_TRUE(
            fullErr.startsWith(QStringLiteral("{\"error\":\"não foi possível escrever a saída")))
            << fullErr.toStdString();
        EXPECT_TRUE(fullErr.contains(QStringLiteral("\"code\":\"output\"")))
            << fullErr.toStdString();
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]); // nobody reads: the pipe is closed
        QProcess closed;
        closed.setChildProcessModifier([out = ends[1]] { ::dup2(out, STDOUT_FILENO); });
        closed.start(QStringLiteral(VELKOPAD_CTL),
                     {QStringLiteral("--socket"), socket, QStringLiteral("state")});
        const bool ended = closed.waitForFinished(15000);
        ::close(ends[1]);
        ASSERT_TRUE(ended);
        EXPECT_EQ(closed.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(closed.exitCode(), 1);
        EXPECT_TRUE(closed.readAllStandardError().startsWith(
            "velkopad-ctl: não foi possível escrever a saída"));
    }
    for (const char *hello : {"HELLO 7 DEVICE\n", "HELLO 1 HOST\n"}) {
        SCOPED_TRACE(hello);
        const FakeDevice fake(
            path, {{FakeDevice::expect("HELLO 1 CONTROL"), FakeDevice::send(hello),
                    FakeDevice::expect("STATE"),
                    FakeDevice::send(velko::formatMessage(velko::Verb::State, fields))}});
        ASSERT_TRUE(fake.listening()) << fake.error();
        const CtlRun run = runCtl({QStringLiteral("--socket"), socket, QStringLiteral("state")});
        expectFailure(run, 1, "velkopad-ctl: o VELKOPAD virtual em " + path);
        EXPECT_NE(run.err.find("não é um aparelho desta versão do protocolo"), std::string::npos)
            << run.err;
    }
}

// A device (a fake one) whose events hold a terminal's raw escapes and C1 controls: events
// prints them escaped, and each line is still JSON; a snapshot that never ends its picture is
// cut off with a clear error, not read until memory runs out.
TEST(CtlFakeDevice, EventsAreEscapedAndASnapshotWithoutEndIsBounded)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("fake.sock")).toStdString();
    const QString socket = QString::fromStdString(path);
    const std::string raw =
        "{\"seq\":1,\"t_ms\":0,\"type\":\"display\",\"line1\":\"\x1b]0;dominado\x07"
        "\xc2\x9b"
        "2J\x7f\xff\"}";
    {
        const FakeDevice fake(
            path, {{FakeDevice::expect("HELLO 1 CONTROL"), FakeDevice::send("HELLO 1 DEVICE\n"),
                    FakeDevice::expect("EVENTS 0 0 0"),
                    FakeDevice::send(velko::formatMessage(velko::Verb::Event, {raw})),
                    FakeDevice::send(velko::formatMessage(velko::Verb::Ok))}});
        ASSERT_TRUE(fake.listening()) << fake.error();
        const CtlRun run = runCtl({QStringLiteral("--socket"), socket, QStringLiteral("events")});
        EXPECT_EQ(run.status, 0) << run.err;
        for (const char c : run.out)
            EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f))
                << int(c);
        EXPECT_EQ(run.out.find("\xc2\x9b"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\\u001b]0;dominado\\u0007\\u009b2J\\u007f\xEF\xBF\xBD"),
                  std::string::npos)
            << run.out;
        const QJsonObject event =
            QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
        EXPECT_EQ(event.value(QStringLiteral("line1")).toString(),
                  QStringLiteral("\x1b]0;dominado\x07\u009b2J\x7f\ufffd"));
    }
    {
        // 20 MiB of picture and no end.
        const std::string line = velko::formatMessage(velko::Verb::Data, {std::string(1000, 'x')});
        std::string flood;
        flood.reserve(line.size() * 20 * 1024);
        for (int i = 0; i < 20 * 1024; ++i)
            flood += line;
        const FakeDevice fake(
            path, {{FakeDevice::expect("HELLO 1 CONTROL"), FakeDevice::send("HELLO 1 DEVICE\n"),
                    FakeDevice::expect("SNAPSHOT 1"), FakeDevice::send(flood)}});
        ASSERT_TRUE(fake.listening()) << fake.error();
        const QString png = dir.filePath(QStringLiteral("sem-fim.png"));
        const CtlRun run = runCtl({QStringLiteral("--socket"), socket, QStringLiteral("--json"),
                                   QStringLiteral("snapshot"), png});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("sem terminar a imagem"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("\"code\":\"invalid_answer\""), std::string::npos) << run.err;
        EXPECT_FALSE(QFile::exists(png));
    }
}

} // namespace
