// A memo whose text is exactly the characters put into it, control characters included.
// It draws each control character as its name in a colour of its own ("<CR>" and a line
// break for a carriage return, "<BS>", "<ESC>"), so the technician sees what arrived; text()
// gives the characters themselves.
//
// Appending costs the same however long the text already is. The memo breaks its lines
// itself, one document block per shown line: a block is laid out again whenever it changes,
// so a whole paragraph in one block would make every key cost as much as the paragraph.
//
// The document is only what the memo draws. Everything that hands the text on gives the
// characters themselves, control characters as they arrived, and none of the breaks the
// drawing needs: copying (keys, context menu, the selection), dragging and the accessible
// text with its caret and selection offsets. Offsets outside count characters of text().
#pragma once

#include <QHash>
#include <QList>
#include <QPlainTextEdit>

#include <utility>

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

    // The selection and the caret in characters of text(): [start, end), and the caret.
    std::pair<qsizetype, qsizetype> selectionRange() const;
    qsizetype caretPosition() const;
    QString selectedText() const;
    // Selects characters [start, end) of text() and puts the caret at end.
    void select(qsizetype start, qsizetype end);
    // Where a character's picture starts in the document, and where the picture of the one
    // before it ends (the end of the document for the text's length).
    int pictureStart(qsizetype index) const;
    int pictureEnd(qsizetype index) const;
    // The characters whose pictures end at or before a document position.
    qsizetype charactersBefore(int documentPosition) const;

    // What the memo draws for one character, and whether it is drawn as a control's name.
    static QString picture(QChar ch);
    static bool isControl(QChar ch);
    // The colour control characters' names are drawn in.
    static QColor controlColor();

protected:
    QMimeData *createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent *event) override;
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
    void clearDocument();
    void muteEditAnnouncements();
    void announce(qsizetype position, const QString &removed, const QString &inserted);
    static int pictureLength(QChar ch);

    QString m_text;
    // Where each character's picture starts in the document, in the order of the text.
    QList<int> m_start;
    // The width of the last shown line, kept as characters are added: measuring the whole
    // line for every key would cost as much as the line.
    qreal m_lineWidth = 0;
    QHash<char16_t, qreal> m_advances; // each character's width as shown, in the memo's font
    int m_wrappedFor = -1;             // the viewport width the lines were broken for
    bool m_rewrapping = false;
    bool m_collectsInput = false;
};
