// The memo's own line breaking: appending one character at a time shows the same lines as
// setting the whole text, no line is wider than the memo, and the text stays exact.
#include "Memo.h"

#include <QFontMetricsF>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

QStringList shownLines(const TMemo &memo)
{
    QStringList lines;
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

// The widest a line may be: the viewport less the document's margins, plus one hanging space.
void expectLinesFit(const TMemo &memo)
{
    const QFontMetricsF metrics(memo.font());
    const qreal room = memo.viewport()->width() - 2 * memo.document()->documentMargin();
    for (const QString &line : shownLines(memo)) {
        QString trimmed = line;
        if (trimmed.endsWith(QLatin1Char(' ')))
            trimmed.chop(1);
        if (trimmed.size() > 1) {
            EXPECT_LE(metrics.horizontalAdvance(trimmed), room) << line.toStdString();
        }
    }
}

QString pictures(const QString &text)
{
    QString out;
    for (const QChar ch : text)
        out += TMemo::picture(ch);
    return out;
}

TEST(Memo, AppendingShowsTheSameLinesAsSettingTheText)
{
    const QString longWord(90, QLatin1Char('W'));
    const struct
    {
        const char *what;
        QString text;
    } cases[] = {
        {"words", QStringLiteral("o rato roeu a roupa do rei de roma e a rainha de raiva "
                                 "resolveu remendar o que restou da roupa real")},
        {"a word wider than the memo", QStringLiteral("antes ") + longWord + " depois"},
        {"many spaces", QString(200, QLatin1Char(' ')) + "fim"},
        {"returns and line feeds", QStringLiteral("um\r\ndois\rtres\nquatro\n\rcinco\r\r\n")},
        {"control characters", QString::fromUtf8("\x01\x08\x1b\x7f\t") + QChar(0x2029)},
        {"accented", QString::fromUtf8("ação é ótima à noite com pães e maçãs ").repeated(4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TMemo typed;
        typed.resize(250, 121);
        typed.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&typed));
        for (const QChar ch : c.text)
            typed.append(ch);
        TMemo set;
        set.resize(250, 121);
        set.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&set));
        set.setText(c.text);

        EXPECT_EQ(typed.text(), c.text);
        EXPECT_EQ(set.text(), c.text);
        EXPECT_EQ(shownLines(typed), shownLines(set));
        EXPECT_EQ(shownLines(typed).join(QString()), pictures(c.text));
        expectLinesFit(typed);
        EXPECT_TRUE(typed.textCursor().atEnd()); // typing shows the end of the text
    }
}

TEST(Memo, ANarrowerMemoBreaksItsLinesAgain)
{
    TMemo memo;
    memo.resize(250, 121);
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    const QString text = QStringLiteral("tecla ").repeated(40);
    memo.setText(text);
    const qsizetype wide = shownLines(memo).size();
    memo.resize(120, 121);
    QTRY_VERIFY(shownLines(memo).size() > wide);
    expectLinesFit(memo);
    EXPECT_EQ(memo.text(), text);
}

TEST(Memo, ControlCharactersAreDrawnAsTheirNamesInAColourOfTheirOwn)
{
    TMemo memo;
    memo.resize(250, 121);
    // The word moves to the next line whole, the name's colour with it.
    const QString text = QStringLiteral("palavra ").repeated(4) + "fim\x1b" + "fim\r\n";
    for (const QChar ch : text)
        memo.append(ch);
    QStringList coloured;
    QString plain;
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.charFormat().foreground().color() == TMemo::controlColor())
                coloured << f.text();
            else
                plain += f.text();
        }
    }
    EXPECT_EQ(coloured, (QStringList{"<ESC>", "<CR><LF>"}));
    EXPECT_FALSE(plain.contains(QLatin1Char('<')));
    EXPECT_EQ(memo.text(), text);
}

TEST(Memo, ClearingLeavesNothing)
{
    TMemo memo;
    memo.setText(QStringLiteral("abc\r"));
    memo.clear();
    EXPECT_EQ(memo.text(), "");
    EXPECT_EQ(memo.toPlainText(), "");
    memo.append(QLatin1Char('x'));
    EXPECT_EQ(memo.toPlainText(), "x");
}

} // namespace
