#include "Resources.h"

#include <QEvent>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace resources {

QIcon programIcon()
{
    // The sizes a title bar, a task bar and a window list draw. The X platform converts every
    // size of the window icon and sends it to the display server as the window maps: the 128
    // and 256 pixel ones cost the start about an eighth of its time. Larger views (launchers,
    // software centres, switchers) take the installed theme icon, which the desktop entry names.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1/tstvelkowin.png").arg(size),
                     QSize(size, size));
    return icon;
}

namespace {

// Keeps a label's picture drawn at the label's size. Drawing the picture costs about as much
// as the rest of the window's start, so it is drawn right after the label's first paint, not
// before the window can show. Size changes that come together (a resize being dragged) are
// drawn once.
class PictureFitter : public QObject
{
public:
    explicit PictureFitter(QLabel *label) : QObject(label), m_label(label)
    {
        label->setScaledContents(true);
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Paint:
            if (!m_painted) {
                m_painted = true;
                schedule();
            }
            break;
        case QEvent::Resize:
        case QEvent::ScreenChangeInternal: // another screen, maybe another pixel ratio
            if (m_painted)
                schedule();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void schedule()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            draw();
        });
    }

    void draw()
    {
        const QSize size = m_label->size();
        const qreal ratio = m_label->devicePixelRatioF();
        if (size.isEmpty() || (size == m_size && ratio == m_ratio))
            return;
        // Drawn by Qt's SVG image reader, which brings in the SVG library the first time it is
        // needed, after the window has shown: linked into the program, that library's loading
        // would come before the window's. The drawing fills the size it is given, as the bitmap
        // it replaces was stretched, on white: the picture is opaque, as that bitmap was. The
        // image becomes the pixmap in place, so the picture is held once.
        QImageReader reader(QString::fromLatin1(ProductDrawing), "svg");
        reader.setScaledSize(size * ratio);
        reader.setBackgroundColor(Qt::white);
        QPixmap picture = QPixmap::fromImage(reader.read());
        picture.setDevicePixelRatio(ratio);
        m_label->setPixmap(picture);
        m_size = size;
        m_ratio = ratio;
    }

    QLabel *m_label;
    QSize m_size;
    qreal m_ratio = 0;
    bool m_painted = false;
    bool m_pending = false;
};

} // namespace

void showProductPicture(QLabel *label)
{
    new PictureFitter(label);
}

} // namespace resources
