// The startup benchmark's baseline: the least a Qt 6 Widgets program with the tool's frame
// costs (a main window, six menus, a status bar of two panels), so the tool's start time and
// memory are read as ratios against what Qt itself needs on the same machine and display.
// With --clock the right panel shows the local time every second, as the tool's does: the
// idle CPU that costs Qt alone.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Baseline"));
    for (const char *title : {"Inicialização", "&Teclado", "&Display", "&Cartão", "&PIN", "A&juda"})
        window.menuBar()->addMenu(QString::fromUtf8(title))->addAction(QStringLiteral("-"));
    auto *left = new QLabel(&window);
    auto *right = new QLabel(&window);
    window.statusBar()->addWidget(left);
    window.statusBar()->addWidget(right, 1);
    // The tool's window covers nine tenths of the screen each way; a backing store of the same
    // size keeps the memory comparison fair.
    const QSize screen = app.primaryScreen()->size();
    window.setGeometry(screen.width() / 20, screen.height() / 20, screen.width() * 9 / 10,
                       screen.height() * 9 / 10);
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [right] {
        right->setText(QStringLiteral("Hora Local: ") +
                       QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    });
    if (QCoreApplication::arguments().contains(QStringLiteral("--clock")))
        clock.start(1000);
    window.show();
    return app.exec();
}
