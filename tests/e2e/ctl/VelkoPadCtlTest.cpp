// velkopad-ctl against a real virtual VELKOPAD started with --hidden and no display at all:
// each command's main path, each failure's one line on stderr and exit status, and the key
// map file the device reads at start (a bad one named by line and key, the default kept).
#include "VelkoPadControl.h"
#include "VelkoSocket.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CtlRun
{
    int status = -1;
    std::string out;
    std::string err;
};

// The environment of a CI job with no display: no X, no Wayland, no platform chosen.
QProcessEnvironment headless()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "VELKO_SOCKET"})
        env.remove(QLatin1String(name));
    return env;
}

CtlRun runCtl(const QStringList &args, const QProcessEnvironment &env = headless())
{
    QProcess ctl;
    ctl.setProcessEnvironment(env);
    ctl.start(QStringLiteral(VELKOPAD_CTL), args);
    CtlRun run;
    if (!ctl.waitForStarted(5000) || !ctl.waitForFinished(15000))
        return run;
    run.status = ctl.exitStatus() == QProcess::NormalExit ? ctl.exitCode() : -1;
    run.out = ctl.readAllStandardOutput().toStdString();
    run.err = ctl.readAllStandardError().toStdString();
    return run;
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

    void startDevice(const QStringList &extra = {})
    {
        device.setProcessEnvironment(headless());
        device.setProgram(QStringLiteral(VELKOPAD_PROGRAM));
        device.setArguments(
            QStringList{QStringLiteral("--hidden"), QStringLiteral("--socket"), path} + extra);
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
        if (host < 0) {
            host = velko::connectSocket(path.toStdString());
            ASSERT_GE(host, 0);
            ASSERT_TRUE(velko::sendAll(host, "HELLO 1 HOST\n", 1000));
        }
        ASSERT_TRUE(velko::sendAll(host, lines, 1000));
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
    int host = -1;
};

TEST(CtlCommandLine, HelpDocumentsEveryCommand)
{
    const CtlRun run = runCtl({QStringLiteral("--help")});
    EXPECT_EQ(run.status, 0);
    for (const char *text :
         {"show", "state [--json]", "press TECLA", "type TEXTO", "swipe --sample NOME",
          "--track1 T", "badread", "unplug", "plug", "coverage [--clear]", "width 20|40",
          "scroll on|off", "--socket CAMINHO", "Saída: 0"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;

    QProcess device;
    device.setProcessEnvironment(headless());
    device.start(QStringLiteral(VELKOPAD_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(device.waitForFinished(10000));
    const QString help = QString::fromUtf8(device.readAllStandardOutput());
    EXPECT_TRUE(help.contains(QStringLiteral("--keymap <arquivo>"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("segue com o mapa padrão"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("dispensa a tela"))) << help.toStdString();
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
