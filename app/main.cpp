// The program entry: the application with its title, the main window, the message loop.
// An exception that escapes is shown by the application's exception display. The help and the
// version are answered, and a missing display said, before any application object is made:
// none of them opens a window.
#include "DesktopSession.h"
#include "Resources.h"
#include "TApplication.h"
#include "TstMain.h"

#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>

namespace {

const char Usage[] =
    "Uso: TstVelkoWin [opções]\n"
    "\n"
    "Testa o teclado VELKOPAD: pelo menu liga e desliga suas funções (um quadro mostra o\n"
    "estado de cada uma), escreve no display, mostra o que as teclas enviam e lê cartões.\n"
    "Usa a biblioteca libVelkoWin.so; a deste pacote inicia o VELKOPAD virtual quando nenhum\n"
    "estiver rodando.\n"
    "\n"
    "Opções:\n"
    "  -h, --help          mostra esta ajuda e termina\n"
    "  -v, --version       mostra a versão e termina\n"
    "  -platform NOME      a plataforma gráfica do Qt (xcb, wayland, offscreen)\n"
    "  -display TELA       a tela X onde abrir (no lugar de DISPLAY)\n"
    "\n"
    "Precisa de uma tela gráfica (DISPLAY ou WAYLAND_DISPLAY). Numa máquina sem monitor, a\n"
    "partir da pasta do projeto: scripts/run.sh --xvfb\n";

bool given(int argc, char **argv, std::initializer_list<const char *> options)
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : options) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

// Sets the program's icon once the window has been exposed (or after a second, should no
// expose come, as for a window shown minimised), then goes.
class IconOnceExposed : public QObject
{
public:
    explicit IconOnceExposed(QWindow *window) : QObject(qApp)
    {
        m_fallback.setSingleShot(true);
        connect(&m_fallback, &QTimer::timeout, this, &IconOnceExposed::setIcon);
        m_fallback.start(1000);
        if (window)
            window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, &IconOnceExposed::setIcon);
        }
        return false;
    }

private:
    void setIcon()
    {
        if (m_set)
            return;
        m_set = true;
        m_fallback.stop();
        QApplication::setWindowIcon(resources::programIcon());
        deleteLater();
    }

    QTimer m_fallback;
    bool m_set = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (given(argc, argv, {"-h", "--help", "-?"})) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (given(argc, argv, {"-v", "--version"})) {
        std::printf("TstVelkoWin %s\n", VELKO_VERSION);
        return 0;
    }
    if (!desktop::hasDisplay(desktop::Session::current(argc, argv))) {
        std::fputs(desktop::noDisplayLine("TstVelkoWin").constData(), stderr);
        return 1;
    }
    desktop::hideRuntimeFolderNotice();
    desktop::explainPlatformFailure("TstVelkoWin");
    desktop::chooseUtf8Characters();
    desktop::choosePlatform(argc, argv);
    TApplication app(argc, argv);
    desktop::platformMade();
    desktop::loadQtTranslations(app);
    // The desktop matches the running windows to the menu entry and its icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(VELKO_APP_ID));
    try {
        app.setTitle(TApplication::programTitle());
        app.CreateForm(FrmVelko);
        FrmVelko->show();
        // The icon's pictures are read and converted for the display server once the main
        // window is on the screen, not before: they cost the start about a sixteenth of its
        // work, and done while the window manager maps the window they only delay it. The
        // window manager takes the icon as it changes.
        new IconOnceExposed(FrmVelko->windowHandle());
        app.Run();
    } catch (...) {
        app.HandleException();
    }
    return 0;
}
