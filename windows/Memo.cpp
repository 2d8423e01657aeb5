#include "Memo.h"

#include <QTextCursor>

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTabChangesFocus(true);
    setUndoRedoEnabled(false);
}

QString TMemo::displayed(const QString &text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x20) {
            out += QChar(char16_t(0x2400 + u));
            if (u == '\r' || u == '\n')
                out += QLatin1Char('\n');
        } else if (u == 0x7f) {
            out += QChar(char16_t(0x2421));
        } else {
            out += ch;
        }
    }
    return out;
}

void TMemo::setText(const QString &text)
{
    m_text = text;
    setPlainText(displayed(text));
}

void TMemo::append(QChar ch)
{
    m_text += ch;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(displayed(QString(ch)));
    setTextCursor(cursor);
}

void TMemo::clear()
{
    m_text.clear();
    QPlainTextEdit::clear();
}
