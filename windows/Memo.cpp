#include "Memo.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace {

bool breaksLine(QChar ch)
{
    return ch == QLatin1Char('\r') || ch == QLatin1Char('\n');
}

// A line feed right after a carriage return shares the return's line: "<CR><LF>" and one
// break.
bool joinsReturn(QChar previous, QChar ch)
{
    return ch == QLatin1Char('\n') && previous == QLatin1Char('\r');
}

// The control characters' names; the symbols that picture them are missing from most fonts.
const char *const controlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                      "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                      "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

} // namespace

TMemo::TMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTabChangesFocus(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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

bool TMemo::isControl(QChar ch)
{
    const char16_t u = ch.unicode();
    // The document would take the last two for its own line and paragraph breaks.
    return u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029;
}

QString TMemo::picture(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u < 0x20)
        return QLatin1Char('<') + QLatin1String(controlNames[u]) + QLatin1Char('>');
    if (u == 0x7f)
        return QStringLiteral("<DEL>");
    if (u == 0x2028)
        return QStringLiteral("<LS>");
    if (u == 0x2029)
        return QStringLiteral("<PS>");
    return QString(ch);
}

QColor TMemo::controlColor()
{
    return QColor(0, 96, 160);
}

qreal TMemo::wrapWidth() const
{
    const qreal width = viewport()->width() - 2 * document()->documentMargin() - cursorWidth();
    return std::max<qreal>(1, width);
}

qreal TMemo::advance(QChar ch)
{
    auto it = m_advances.constFind(ch.unicode());
    if (it == m_advances.constEnd())
        it = m_advances.insert(ch.unicode(), QFontMetricsF(font()).horizontalAdvance(picture(ch)));
    return it.value();
}

// A line's width as the sum of its characters' widths: never less than the width drawn, as
// kerning and ligatures only narrow a line.
qreal TMemo::advance(const QString &text)
{
    qreal width = 0;
    for (const QChar ch : text)
        width += advance(ch);
    return width;
}

// Word wrapping, one character at a time: a character that does not fit starts a new line
// and takes the line's last word along, unless that word alone is too wide, when the line is
// broken right there. A single space may hang past the edge as word wrapping lets it; no
// more, so no line grows without bound. Only a wrap looks at the line's text.
TMemo::Fit TMemo::fit(const QTextCursor &cursor, QChar ch, const QString &shown)
{
    const qreal width = wrapWidth();
    const qreal added = advance(ch);
    if (m_lineWidth == 0 || m_lineWidth + added <= width)
        return {};
    if (shown == QLatin1String(" ") && m_lineWidth <= width)
        return {};
    const QString line = cursor.block().text();
    const qsizetype space = line.lastIndexOf(QLatin1Char(' '));
    if (space >= 0) {
        const qsizetype carry = line.size() - space - 1;
        if (carry == 0 || advance(line.right(carry)) + added <= width)
            return {true, carry};
    }
    return {true, 0};
}

// Shows one more character at the cursor, which stands at the end of the document: only the
// last line changes, so the cost does not depend on the text before it.
void TMemo::showCharacter(QTextCursor &cursor, QChar previous, QChar ch)
{
    if (joinsReturn(previous, ch)) {
        cursor.deletePreviousChar();
        m_lineWidth = advance(cursor.block().text());
    }
    const QString shown = picture(ch);
    const Fit f = fit(cursor, ch, shown);
    if (f.wrap) {
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(f.carry));
        const QTextDocumentFragment word = cursor.selection(); // keeps the names' colour
        m_lineWidth = advance(word.toPlainText());
        cursor.removeSelectedText();
        cursor.insertBlock();
        cursor.insertFragment(word);
    }
    QTextCharFormat format;
    if (isControl(ch))
        format.setForeground(controlColor());
    cursor.insertText(shown, format);
    m_lineWidth += advance(ch);
    if (breaksLine(ch)) {
        cursor.insertBlock();
        m_lineWidth = 0;
    }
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
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    showCharacter(cursor, previous, ch);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void TMemo::clear()
{
    m_text.clear();
    m_lineWidth = 0;
    QPlainTextEdit::clear();
}

// Shows the whole text anew, the same way append shows it one character at a time; one edit
// block, so the document is laid out once.
void TMemo::rewrap()
{
    m_wrappedFor = viewport()->width();
    const bool atEnd = textCursor().atEnd();
    QPlainTextEdit::clear();
    m_lineWidth = 0;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    QChar previous;
    for (const QChar ch : std::as_const(m_text)) {
        showCharacter(cursor, previous, ch);
        previous = ch;
    }
    cursor.endEditBlock();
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
        m_advances.clear();
        m_wrappedFor = -1;
        rewrapIfNeeded();
    }
}
