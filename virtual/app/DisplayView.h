// The display's two lines drawn as a character LCD, cursor included.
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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize cell() const;

    const velkopad::Display &m_display;
};
