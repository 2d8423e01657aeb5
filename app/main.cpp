// The program entry: the application with its title, the main window, the message loop.
// An exception that escapes is shown by the application's exception display.
#include "Resources.h"
#include "TApplication.h"
#include "TstMain.h"

namespace {

// Started outside a login session (as root on a console, in a container) there is no runtime
// folder: Qt then makes a private one of its own and says so at every start. The program needs
// none of it (the device's socket folder is its own), so that notice is not shown; Qt's
// warnings about a runtime folder that is unsafe still are.
QtMessageHandler qtMessageHandler = nullptr;

void withoutRuntimeFolderNotice(QtMsgType type, const QMessageLogContext &context,
                                const QString &text)
{
    if (type == QtWarningMsg &&
        text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    qtMessageHandler(type, context, text);
}

} // namespace

int main(int argc, char **argv)
{
    qtMessageHandler = qInstallMessageHandler(withoutRuntimeFolderNotice);
    TApplication app(argc, argv);
    // The desktop matches the running windows to the menu entry and its icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("example.varnel.TstVelkoWin"));
    QApplication::setWindowIcon(resources::programIcon());
    try {
        app.setTitle(QStringLiteral("Teste do VELKOPAD - Teclado de 44 teclas com Display"));
        app.CreateForm(FrmVelko);
        FrmVelko->show();
        app.Run();
    } catch (...) {
        app.HandleException();
    }
    return 0;
}
