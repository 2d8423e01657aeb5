// The help engine and the link opener as the program uses them on a machine with no browser:
// the help shows in the program's own window, only help files are served, only web addresses
// with a host are opened, and what cannot be shown or opened is named, as plain text, in a
// message box. Whatever would be handed to the desktop is caught here instead.
#include "WinApi.h"
#include "WinApiHooks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Failures show texts and addresses as text.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// Receives what the program hands to the desktop's opener.
class DesktopRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

namespace {

struct Box
{
    QString text;
    Qt::TextFormat format;
};

// Runs action, closing and recording every message box it shows.
QList<Box> boxesDuring(const std::function<void()> &action)
{
    QList<Box> boxes;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        boxes << Box{box->text(), label ? label->textFormat() : Qt::AutoText};
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    action();
    return boxes;
}

QWidget *helpWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("HelpViewer") && w->isVisible())
            return w;
    }
    return nullptr;
}

QTextBrowser *helpPage()
{
    QWidget *w = helpWindow();
    return w ? w->findChild<QTextBrowser *>(QStringLiteral("HelpPage")) : nullptr;
}

QString builtHelpFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("help"));
}

class HelpEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
    }
    void TearDown() override
    {
        for (const char *scheme : {"file", "http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        winapi::setShellExecuteHook(nullptr);
        while (QWidget *w = helpWindow())
            delete w;
    }

    BOOL help(const char *name, QList<Box> *boxes = nullptr)
    {
        BOOL result = 0;
        const QList<Box> shown =
            boxesDuring([&] { result = WinHelpA(nullptr, name, HELP_CONTENTS, 0); });
        if (boxes)
            *boxes = shown;
        else
            EXPECT_TRUE(shown.isEmpty()) << name << ": " << shown.value(0).text.toStdString();
        return result;
    }

    DesktopRecorder desktop;
};

TEST_F(HelpEngine, ShowsEachHelpFileInItsOwnWindowWithNoBrowser)
{
    struct Case
    {
        const char *asked;
        const char *page;
    };
    for (const Case c : {Case{"tstrulvan_32.hlp", "tstrulvan_32.html"},
                         Case{"C:\\AJUDA\\VELKO_32.hlp", "VELKO_32.html"},
                         Case{"VELKO_32.html", "VELKO_32.html"}}) {
        EXPECT_EQ(help(c.asked), 1) << c.asked;
        QTextBrowser *page = helpPage();
        ASSERT_NE(page, nullptr) << c.asked;
        EXPECT_EQ(
            page->source().toLocalFile().toStdString(),
            QDir(builtHelpFolder()).absoluteFilePath(QString::fromLatin1(c.page)).toStdString());
        EXPECT_FALSE(page->toPlainText().trimmed().isEmpty()) << c.asked;
        EXPECT_FALSE(page->documentTitle().isEmpty()) << c.asked;
        EXPECT_EQ(helpWindow()->windowTitle().toStdString(), page->documentTitle().toStdString());
    }
    // One window serves every call.
    int windows = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows += w->objectName() == QLatin1String("HelpViewer");
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.value(0).toString().toStdString();
}

TEST_F(HelpEngine, LinksMoveWithinTheHelpAndTheMakersPageGoesToTheBrowser)
{
    ASSERT_EQ(help("tstrulvan_32.hlp"), 1);
    QTextBrowser *page = helpPage();
    ASSERT_NE(page, nullptr);
    const QString file = page->source().toLocalFile();
    auto *back = helpWindow()->findChild<QPushButton *>(QStringLiteral("HelpBack"));
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isEnabled());

    // The table of contents' links, as a click on them reports them.
    emit page->anchorClicked(QUrl(QStringLiteral("#conteudo")));
    EXPECT_EQ(page->source().toLocalFile(), file);
    EXPECT_EQ(page->source().fragment(), QStringLiteral("conteudo"));
    EXPECT_TRUE(back->isEnabled());
    back->click();
    EXPECT_TRUE(page->source().fragment().isEmpty());

    std::vector<std::string> asked;
    winapi::setShellExecuteHook(
        [&](HWND, const char *, const char *target, const char *, const char *, int) {
            asked.emplace_back(target);
            return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
        });
    emit page->anchorClicked(QUrl(QStringLiteral("http://www.varnel.example")));
    // Nothing outside the help folder is shown, and nothing but web addresses is opened.
    emit page->anchorClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    emit page->anchorClicked(QUrl(QStringLiteral("../../CMakeCache.txt")));
    emit page->anchorClicked(QUrl(QStringLiteral("mailto:suporte@varnel.example")));
    EXPECT_EQ(asked, std::vector<std::string>{"http://www.varnel.example"});
    EXPECT_EQ(page->source().toLocalFile(), file);
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST_F(HelpEngine, ServesNothingButHelpFilesFromTheHelpFolders)
{
    // A page beside the program, where the help folders are not.
    const QString beside =
        QDir(QCoreApplication::applicationDirPath())
            .absoluteFilePath(
                QStringLiteral("ao_lado_%1.html").arg(QCoreApplication::applicationPid()));
    {
        QFile f(beside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body><p>ao lado</p></body></html>");
    }
    const auto removeBeside = qScopeGuard([&] { QFile::remove(beside); });
    const QByteArray besideName = QFileInfo(beside).fileName().toLatin1();
    const QByteArray program =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLatin1();
    const QByteArray fromHelpFolder = "../" + program;
    for (const char *name :
         {program.constData(), fromHelpFolder.constData(), "libVelkoWinApi.so", "help",
          "tstrulvan_32", "tstrulvan_32.htm", ".hlp", "nao_existe.hlp", besideName.constData()}) {
        QList<Box> boxes;
        EXPECT_EQ(help(name, &boxes), 0) << name;
        EXPECT_EQ(helpWindow(), nullptr) << name;
        ASSERT_EQ(boxes.size(), 1) << name;
        EXPECT_EQ(boxes[0].text.toStdString(),
                  QStringLiteral("O arquivo de ajuda \"%1\" não foi encontrado.")
                      .arg(QFileInfo(QString::fromLatin1(name)).fileName())
                      .toStdString());
    }
    EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.value(0).toString().toStdString();
}

TEST_F(HelpEngine, ALinkInTheHelpFolderThatPointsOutOfItIsNotServed)
{
    // A page beside the program, and a link to it inside the help folder with a help page's
    // name: asked for, or followed from a help page, it is not shown.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString outside = QDir(QCoreApplication::applicationDirPath())
                                .absoluteFilePath(QStringLiteral("fora_%1.html").arg(pid));
    const QString linkName = QStringLiteral("atalho_%1.html").arg(pid);
    const QString link = QDir(builtHelpFolder()).absoluteFilePath(linkName);
    {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body><p>pagina-de-fora</p></body></html>");
    }
    const auto removeBoth = qScopeGuard([&] {
        QFile::remove(link);
        QFile::remove(outside);
    });
    ASSERT_TRUE(QFile::link(outside, link));

    QList<Box> boxes;
    EXPECT_EQ(help(linkName.toLatin1().constData(), &boxes), 0);
    EXPECT_EQ(helpWindow(), nullptr);
    EXPECT_EQ(boxes.size(), 1);

    ASSERT_EQ(help("tstrulvan_32.hlp"), 1);
    QTextBrowser *page = helpPage();
    ASSERT_NE(page, nullptr);
    const QString file = page->source().toLocalFile();
    emit page->anchorClicked(QUrl(linkName));
    EXPECT_EQ(page->source().toLocalFile(), file);
    EXPECT_FALSE(page->toPlainText().contains(QStringLiteral("pagina-de-fora")));
}

TEST_F(HelpEngine, AHelpFileThatCannotBeShownIsNamedAsPlainText)
{
    const QString name = QStringLiteral("<b>vazio<b>_%1").arg(QCoreApplication::applicationPid());
    const QString path = QDir(builtHelpFolder()).absoluteFilePath(name + QStringLiteral(".html"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)); // nothing in it
    }
    const auto removeEmpty = qScopeGuard([&] { QFile::remove(path); });
    QList<Box> boxes;
    EXPECT_EQ(help((name + QStringLiteral(".hlp")).toLatin1().constData(), &boxes), 0);
    EXPECT_EQ(helpWindow(), nullptr);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text.toStdString(),
              QStringLiteral("Não foi possível mostrar a ajuda \"%1\".").arg(path).toStdString());
    EXPECT_EQ(boxes[0].format, Qt::PlainText);
    EXPECT_TRUE(desktop.opened.isEmpty());
}

TEST_F(HelpEngine, OpensOnlyWebAddressesWithAHostAndNamesAFailureAsPlainText)
{
    struct Case
    {
        const char *operation;
        const char *address;
        bool opens;
    };
    for (const Case c :
         {Case{"open", "http://www.varnel.example", true},
          Case{nullptr, "https://www.varnel.example/suporte?x=1", true},
          Case{"open", "http:///etc/passwd", false}, Case{"open", "https:/etc/passwd", false},
          Case{"open", "http:etc/passwd", false}, Case{"open", "file:///etc/passwd", false},
          Case{"open", "/usr/bin/xterm", false}, Case{"edit", "http://www.varnel.example", false},
          Case{"open", "<b>http://www.varnel.example</b>", false}}) {
        desktop.opened.clear();
        HINSTANCE result = nullptr;
        const QList<Box> boxes = boxesDuring([&] {
            result = ShellExecuteA(nullptr, c.operation, c.address, nullptr, nullptr, SW_SHOW);
        });
        const auto code = reinterpret_cast<uintptr_t>(result);
        if (c.opens) {
            EXPECT_GT(code, 32u) << c.address;
            ASSERT_EQ(desktop.opened.size(), 1) << c.address;
            EXPECT_EQ(desktop.opened[0].toString(), QString::fromLatin1(c.address));
            EXPECT_TRUE(boxes.isEmpty()) << c.address;
        } else {
            EXPECT_LE(code, 32u) << c.address;
            EXPECT_TRUE(desktop.opened.isEmpty())
                << c.address << " opened " << desktop.opened.value(0).toString().toStdString();
            ASSERT_EQ(boxes.size(), 1) << c.address;
            EXPECT_EQ(boxes[0].text, QStringLiteral("Não foi possível abrir \"%1\".")
                                         .arg(QString::fromLatin1(c.address)));
            EXPECT_EQ(boxes[0].format, Qt::PlainText) << c.address;
        }
    }
}

} // namespace

#include "HelpEngineTest.moc"
