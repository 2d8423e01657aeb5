// The virtual VELKOPAD program: the device model, its socket server and its panel.
//   velkopad-virtual [--socket PATH] [--on-demand] [--hidden] [--keymap FILE]
// --socket overrides $VELKO_SOCKET and the default path; --on-demand (the device library
// passes it when it starts the device) ends the program once no program has been connected
// for a few seconds; --hidden runs without showing the panel, and without needing a display;
// --keymap reads what the keys send from a JSON file (KeyMap.h).
#include "DesktopSession.h"
#include "DeviceServer.h"
#include "KeyMap.h"
#include "Panel.h"
#include "VelkoPadModel.h"
#include "VelkoSocket.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    desktop::hideRuntimeFolderNotice();
    // A vanished peer shows up as a write error, never as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // A hidden device shows nothing, so it needs no display at all (a CI job, a headless
    // server), and neither does the help: the platform is chosen before the application is
    // made.
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"--hidden", "--help", "-h", "--help-all", "-?"}) {
            if (std::strcmp(argv[i], option) == 0)
                qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    desktop::choosePlatform(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VELKOPAD virtual"));
    QApplication::setQuitOnLastWindowClosed(true);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("VELKOPAD virtual"));
    parser.addHelpOption();
    const QCommandLineOption socketOption(
        QStringLiteral("socket"), QStringLiteral("Caminho do soquete."), QStringLiteral("caminho"));
    const QCommandLineOption onDemandOption(
        QStringLiteral("on-demand"),
        QStringLiteral("Termina quando nenhum programa estiver conectado."));
    const QCommandLineOption hiddenOption(
        QStringLiteral("hidden"),
        QStringLiteral("Não mostra o painel e dispensa a tela (DISPLAY): para testes e CI."));
    const QCommandLineOption keymapOption(
        QStringLiteral("keymap"),
        QStringLiteral("Lê de um arquivo JSON o que cada tecla envia ao PC, como "
                       "{\"F1\": \"a\", \"F8\": {\"key\": \"Escape\"}, \"00\": \"00\"}; "
                       "as teclas que ele não cita ficam como no mapa padrão. Um arquivo com "
                       "erro é relatado (linha e tecla) e o programa segue com o mapa padrão."),
        QStringLiteral("arquivo"));
    parser.addOptions({socketOption, onDemandOption, hiddenOption, keymapOption});
    parser.process(app);

    const std::string path =
        parser.isSet(socketOption) ? parser.value(socketOption).toStdString() : velko::socketPath();
    velkopad::VelkoPadModel model;
    if (parser.isSet(keymapOption)) {
        std::string why;
        if (auto map = velkopad::KeyMap::load(
                QFile::encodeName(parser.value(keymapOption)).toStdString(), &why))
            model.setKeyMap(std::move(*map));
        else
            std::fprintf(stderr, "velkopad-virtual: %s (fica o mapa de teclas padrão)\n",
                         why.c_str());
    }
    DeviceServer server(model);
    QString error;
    if (!server.listen(path, &error)) {
        std::fprintf(stderr, "velkopad-virtual: %s\n", qPrintable(error));
        return 1;
    }
    server.setOnDemand(parser.isSet(onDemandOption));

    Panel panel(model, server);
    if (!parser.isSet(hiddenOption))
        panel.show();
    return app.exec();
}
