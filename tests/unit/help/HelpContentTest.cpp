// The help files cover what the program and the device library offer: a command added to the
// menu or a function added to the library without a word in the help fails here. They must
// also open with no network: nothing loaded from elsewhere, links only to the maker's page.
#include "TstMain.h"
#include "VelkoWin.h"
#include "WinApiHooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Where the help engine would take "name.hlp" from, searching as it does.
QString helpFile(const QString &hlpName)
{
    const QString html = QFileInfo(hlpName).completeBaseName() + QStringLiteral(".html");
    for (const QString &dir : winapi::helpSearchPath()) {
        const QFileInfo file(QDir(dir), html);
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return {};
}

// The text a reader sees: tags gone, entities decoded, white space collapsed.
QString visibleText(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText().simplified();
}

QString withoutAccelerator(QString caption)
{
    return caption.remove(QLatin1Char('&'));
}

TEST(HelpFiles, TheHelpEngineFindsBothBesideTheBuiltProgram)
{
    for (const char *name : {"tstrulvan_32.hlp", "VELKO_32.hlp"}) {
        const QString path = helpFile(QString::fromLatin1(name));
        ASSERT_FALSE(path.isEmpty()) << name;
        EXPECT_FALSE(readText(path).isEmpty()) << name;
    }
}

TEST(HelpFiles, ProgramHelpNamesEveryMenuCommandAndShortcut)
{
    const QString text = visibleText(readText(helpFile(QStringLiteral("tstrulvan_32.hlp"))));
    ASSERT_FALSE(text.isEmpty());
    for (const MenuItemSpec &item : TFrmVelko::menuTree()) {
        const QString caption = withoutAccelerator(QString::fromUtf8(item.caption));
        if (caption == QLatin1String("-"))
            continue;
        EXPECT_TRUE(text.contains(caption)) << item.name << ": " << caption.toStdString();
        if (*item.shortcut) {
            EXPECT_TRUE(text.contains(QString::fromLatin1(item.shortcut))) << item.shortcut;
        }
    }
    // The captions the switches change to are what the technician sees most of the time.
    for (const char *caption : {"Desabilitar Teclado", "Desativar Cartão - MCR", "Desativar PIN"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(caption))) << caption;
    // Every row of the status board.
    for (const char *row : {"Beep Contínuo:", "Beep de Tecla:", "Cartão - MCR:", "Chave:", "Eco:",
                            "Eco com *:", "PIN:", "Teclado:"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(row))) << row;
}

TEST(HelpFiles, LibraryHelpDocumentsEveryDeclaredFunctionAndTheCardMessage)
{
    const QString header = readText(QStringLiteral(VELKO_DEVICE_HEADER));
    const QString html = readText(helpFile(QStringLiteral("VELKO_32.hlp")));
    ASSERT_FALSE(header.isEmpty());
    ASSERT_FALSE(html.isEmpty());

    static const QRegularExpression declaration(
        QStringLiteral(R"re(VELKOWIN_API\s+int32_t\s+(\w+)\s*\(([^)]*)\))re"));
    int functions = 0;
    for (const auto &m : declaration.globalMatch(header)) {
        ++functions;
        const QString name = m.captured(1);
        // Each function has its own section, headed by its full C signature.
        static const QRegularExpression heading(
            QStringLiteral(R"re(<h3[^>]*\bid="([^"]+)"[^>]*>([^<]*)</h3>)re"));
        bool found = false;
        for (const auto &h : heading.globalMatch(html)) {
            if (h.captured(1) != name)
                continue;
            found = true;
            const QString shown = h.captured(2).simplified();
            EXPECT_TRUE(shown.startsWith(QStringLiteral("int32_t ") + name + QLatin1Char('(')))
                << shown.toStdString();
            EXPECT_TRUE(shown.contains(m.captured(2).simplified())) << shown.toStdString();
        }
        EXPECT_TRUE(found) << name.toStdString();
    }
    EXPECT_EQ(functions, 22);
    EXPECT_TRUE(visibleText(html).contains(QStringLiteral(VELKO_MCR_MESSAGE)));
}

TEST(HelpFiles, AreSelfContainedAndLinkOnlyToTheMakersPage)
{
    static const QRegularExpression reference(QStringLiteral(R"re(\b(href|src)\s*=\s*"([^"]*)")re"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression makersPage(
        QStringLiteral(R"re(^https?://[a-z0-9.-]+\.example/?$)re"));
    for (const char *name : {"tstrulvan_32.hlp", "VELKO_32.hlp"}) {
        const QString html = readText(helpFile(QString::fromLatin1(name)));
        ASSERT_FALSE(html.isEmpty()) << name;
        EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">"))) << name;
        EXPECT_TRUE(html.contains(QStringLiteral("lang=\"pt-BR\""))) << name;
        EXPECT_FALSE(html.contains(QStringLiteral("<link"), Qt::CaseInsensitive)) << name;
        EXPECT_FALSE(html.contains(QStringLiteral("@import"), Qt::CaseInsensitive)) << name;
        EXPECT_FALSE(html.contains(QStringLiteral("url("), Qt::CaseInsensitive)) << name;

        QStringList anchors;
        static const QRegularExpression id(QStringLiteral(R"re(\bid="([^"]+)")re"));
        for (const auto &m : id.globalMatch(html))
            anchors << m.captured(1);
        for (const auto &m : reference.globalMatch(html)) {
            const QString target = m.captured(2);
            if (target.startsWith(QLatin1Char('#'))) {
                EXPECT_TRUE(anchors.contains(target.mid(1))) << name << " " << target.toStdString();
            } else {
                EXPECT_TRUE(makersPage.match(target).hasMatch())
                    << name << " " << target.toStdString();
            }
        }
    }
}

} // namespace
