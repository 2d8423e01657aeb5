// A panel with two one-pixel bevels, an outer one and an inner one, each raised or lowered:
// a QFrame draws only one. Used where a window's panel has a lowered outer and a raised
// inner bevel.
#pragma once

#include <QFrame>

class TBevelPanel : public QFrame
{
    Q_OBJECT

public:
    enum Bevel { None, Lowered, Raised };

    explicit TBevelPanel(QWidget *parent = nullptr);

    Bevel BevelOuter = Lowered;
    Bevel BevelInner = Raised;

protected:
    void paintEvent(QPaintEvent *event) override;
};
