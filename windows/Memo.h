// A memo whose text is exactly the characters put into it, control characters included.
// It draws each control character as its name in a colour of its own ("<CR>" and a line
// break for a carriage return, "<BS>", "<ESC>"), so the technician sees what arrived; text()
// gives the characters themselves.
//
// Appending costs the same however long the text already is. The memo breaks its lines
// itself, one document block per shown line: a block is laid out again whenever it changes,
// so a whole paragraph in one block would make every key cost as much as the paragraph.
#pragma once

#include <QHash>
#include <QPlainTextEdit>

class TMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TMemo(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // Replaces the text and shows it from its start.
    void setText(const QString &text);
    // Adds one character and shows the end of the text.
    void append(QChar ch);
    void clear();

    // A memo that collects what is typed into it, though read-only, takes text from the
    // input method too (letters composed from dead keys); its owner handles the events.
    void setCollectsInput(bool collects);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // What the memo draws for one character, and whether it is drawn as a control's name.
    static QString picture(QChar ch);
    static bool isControl(QChar ch);
    // The colour control characters' names are drawn in.
    static QColor controlColor();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Fit
    {
        bool wrap = false;   // the picture starts a new line
        qsizetype carry = 0; // characters at the end of the full line that go along with it
    };
    Fit fit(const QTextCursor &cursor, QChar ch, const QString &shown);
    qreal advance(QChar ch);
    qreal advance(const QString &text);
    qreal wrapWidth() const;
    void showCharacter(QTextCursor &cursor, QChar previous, QChar ch);
    void rewrap();
    void rewrapIfNeeded();

    QString m_text;
    // The width of the last shown line, kept as characters are added: measuring the whole
    // line for every key would cost as much as the line.
    qreal m_lineWidth = 0;
    QHash<char16_t, qreal> m_advances; // each character's width as shown, in the memo's font
    int m_wrappedFor = -1;             // the viewport width the lines were broken for
    bool m_rewrapping = false;
    bool m_collectsInput = false;
};
