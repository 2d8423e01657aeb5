// The picture velkopad-ctl snapshot saves: the part of the panel that shows the device's
// display and its lights, drawn by the panel's own widgets, so it is what a person would see.
#include "DisplayView.h"
#include "Panel.h"

#include <QBuffer>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>

QByteArray Panel::displaySnapshot(int scale)
{
    if (m_stale)
        showState();
    // A panel never shown has not been laid out yet.
    ensurePolished();
    if (layout())
        layout()->activate();
    if (!isVisible())
        adjustSize();
    QRect area = m_display->geometry();
    for (const auto &[lamp, field] : m_lamps)
        area = area.united(lamp->geometry());
    area = area.united(m_keyBeepLamp->geometry()).adjusted(-4, -4, 4, 1).intersected(rect());
    if (area.isEmpty())
        return {};
    QPixmap picture(area.size() * scale);
    picture.setDevicePixelRatio(scale);
    picture.fill(palette().color(QPalette::Window));
    render(&picture, QPoint(), QRegion(area));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG"))
        return {};
    return png;
}
