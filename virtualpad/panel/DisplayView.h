// The display's two lines drawn as a character LCD, cursor included. Accessibility reads it
// as read-only text holding the two lines as shown (blanks at their ends left off).
#pragma once

#include <QWidget>

namespace velkopad {
class Display;
}

class DisplayView : public QWidget
{
    Q_OBJECT

public:
    explicit DisplayView(const velkopad::Display &display, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The two lines as the panel shows them (Windows-1252 decoded).
    QString lineText(int line) const;
    // Both lines, each without its trailing blanks, joined by a line break: what a screen
    // reader is given.
    QString shownText() const;
    // Repaints and tells accessibility when the text changed.
    void refresh();
    // Without power the glass goes dark and shows no cursor.
    void setPowered(bool on);
    // Where a character of the display is drawn, in this widget's coordinates.
    QRect cellRect(int line, int column) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize cell() const;

    const velkopad::Display &m_display;
    QString m_announced;
    bool m_powered = true;
};
