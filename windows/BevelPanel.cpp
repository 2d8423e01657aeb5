#include "BevelPanel.h"

#include <QPainter>
#include <qdrawutil.h>

TBevelPanel::TBevelPanel(QWidget *parent) : QFrame(parent)
{
    setAutoFillBackground(true);
    // The children sit inside both bevels.
    setContentsMargins(2, 2, 2, 2);
}

void TBevelPanel::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    QRect edge = rect();
    for (Bevel bevel : {BevelOuter, BevelInner}) {
        if (bevel != None) {
            qDrawShadePanel(&painter, edge, palette(), bevel == Lowered, 1);
            edge.adjust(1, 1, -1, -1);
        }
    }
}
