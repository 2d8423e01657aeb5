#include "Memo.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>

namespace {

bool breaksLine(QChar ch)
{
    return ch == QLatin1Char('\r') || ch == QLatin1Char('\n');
}

// A line feed right after a carriage return shares the return's line: "␍␊" and one break.
bool joinsReturn(QChar previous, QChar ch)
{
    return ch == QLatin1Char('\n') && previous == QLatin1Char('\r');
}

} // namespace

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTabChangesFocus(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QString TMemo::picture(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u < 0x20)
        return QString(QChar(char16_t(0x2400 + u)));
    if (u == 0x7f)
        return QString(QChar(char16_t(0x2421)));
    // The document would take these for its own line and paragraph breaks.
    if (u == 0x2028 || u == 0x2029)
        return QString(QChar(char16_t(0x2424)));
    return QString(ch);
}

void TMemo::setCollectsInput(bool collects)
{
    m_collectsInput = collects;
    setAttribute(Qt::WA_InputMethodEnabled, collects);
}

QVariant TMemo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // A read-only edit turns the input method away; a collecting memo wants it.
    if (query == Qt::ImEnabled && m_collectsInput)
        return true;
    return QPlainTextEdit::inputMethodQuery(query);
}

qreal TMemo::wrapWidth() const
{
    const qreal width =
        viewport()->width() - 2 * document()->documentMargin() - cursorWidth();
    return std::max<qreal>(1, width);
}

// Word wrapping, one character at a time: a picture that does not fit starts a new line and
// takes the line's last word along, unless that word alone is too wide, when the line is
// broken right there. A single space may hang past the edge as word wrapping lets it; no
// more, so no line grows without bound.
TMemo::Fit TMemo::fit(const QString &line, const QString &picture) const
{
    if (line.isEmpty())
        return {};
    const QFontMetricsF metrics(font());
    const qreal width = wrapWidth();
    if (metrics.horizontalAdvance(line + picture) <= width)
        return {};
    if (picture == QLatin1String(" ") && metrics.horizontalAdvance(line) <= width)
        return {};
    const qsizetype space = line.lastIndexOf(QLatin1Char(' '));
    if (space >= 0) {
        const qsizetype carry = line.size() - space - 1;
        if (carry == 0 || metrics.horizontalAdvance(line.right(carry) + picture) <= width)
            return {true, carry};
    }
    return {true, 0};
}

void TMemo::setText(const QString &text)
{
    m_text = text;
    rewrap();
    moveCursor(QTextCursor::Start);
}

void TMemo::append(QChar ch)
{
    const QChar previous = m_text.isEmpty() ? QChar() : m_text.back();
    m_text += ch;
    if (m_wrappedFor != viewport()->width()) {
        rewrap();
        moveCursor(QTextCursor::End);
        return;
    }
    const QString shown = picture(ch);
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    if (joinsReturn(previous, ch))
        cursor.deletePreviousChar();
    const Fit f = fit(cursor.block().text(), shown);
    if (f.wrap) {
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(f.carry));
        const QString word = cursor.selectedText();
        cursor.removeSelectedText();
        cursor.insertBlock();
        cursor.insertText(word);
    }
    cursor.insertText(shown);
    if (breaksLine(ch))
        cursor.insertBlock();
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void TMemo::clear()
{
    m_text.clear();
    QPlainTextEdit::clear();
}

// Breaks the whole text into lines again, the same way append does one character at a time.
void TMemo::rewrap()
{
    m_wrappedFor = viewport()->width();
    QStringList lines{QString()};
    QChar previous;
    for (const QChar ch : std::as_const(m_text)) {
        if (joinsReturn(previous, ch))
            lines.removeLast();
        const QString shown = picture(ch);
        const Fit f = fit(lines.last(), shown);
        if (f.wrap) {
            const QString word = lines.last().right(f.carry);
            lines.last().chop(f.carry);
            lines.append(word);
        }
        lines.last() += shown;
        if (breaksLine(ch))
            lines.append(QString());
        previous = ch;
    }
    const bool atEnd = textCursor().atEnd();
    setPlainText(lines.join(QLatin1Char('\n')));
    moveCursor(atEnd ? QTextCursor::End : QTextCursor::Start);
}

void TMemo::rewrapIfNeeded()
{
    if (m_rewrapping)
        return;
    m_rewrapping = true;
    // Breaking the lines anew may show or hide the scroll bar, which changes the width again.
    for (int pass = 0; pass < 3 && viewport()->width() != m_wrappedFor; ++pass)
        rewrap();
    m_rewrapping = false;
}

void TMemo::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    rewrapIfNeeded();
}

void TMemo::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_wrappedFor = -1;
        rewrapIfNeeded();
    }
}
