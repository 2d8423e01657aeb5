// A memo whose text is exactly the characters put into it, control characters included.
// The document shows each control character as its visible picture (a carriage return as
// "␍" and a line break after it), so the technician sees what arrived; text() gives the
// characters themselves. Appending costs the same however long the text already is.
#pragma once

#include <QPlainTextEdit>

class TMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TMemo(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void append(QChar ch);
    void clear();

    // What the document shows for a text.
    static QString displayed(const QString &text);

private:
    QString m_text;
};
