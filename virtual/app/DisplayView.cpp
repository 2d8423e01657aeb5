/*
 * Draws a two-line character display as a grid of cells measured from a bold fixed-pitch font. The
 * size hint and the painting both build on cell(), so the frame and the glyphs stay in step when
 * the font changes. Text, width and cursor are read from the referenced Display at paint time, so
 * whoever changes it must call update(), and it must outlive the widget.
 */
#include "DisplayView.h"

#include "Display.h"
#include "VelkoProtocol.h"

#include <QFontDatabase>
#include <QPainter>

namespace {

constexpr int Margin = 10;

} // namespace

DisplayView::DisplayView(const velkopad::Display &display, QWidget *parent)
    : QWidget(parent), m_display(display)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(20);
    font.setBold(true);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize DisplayView::cell() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QLatin1Char('M')) + 2, fm.height() + 6};
}

QSize DisplayView::sizeHint() const
{
    const QSize c = cell();
    return {40 * c.width() + 2 * Margin, velkopad::Display::Lines * c.height() + 2 * Margin};
}

QString DisplayView::lineText(int line) const
{
    QString text;
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (const char c : m_display.line(line))
        text.append(QChar(velko::cp1252ToUnicode(static_cast<unsigned char>(c))));
    return text;
}

void DisplayView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x1d, 0x2b, 0x1d));
    const QSize c = cell();
    const int width = m_display.width();
    // A 20-column display sits centred in the same frame.
    const int left = Margin + (40 - width) * c.width() / 2;
    const QRect glass(left - 4, Margin - 4, width * c.width() + 8,
                      velkopad::Display::Lines * c.height() + 8);
    p.fillRect(glass, QColor(0x9e, 0xc8, 0x3c));
    p.setFont(font());
    for (int line = 0; line < velkopad::Display::Lines; ++line) {
        const QString text = lineText(line);
        for (int col = 0; col < width; ++col) {
            const QRect box(left + col * c.width(), Margin + line * c.height(), c.width(),
                            c.height());
            p.fillRect(box.adjusted(1, 1, -1, -1), QColor(0x93, 0xbb, 0x36));
            p.setPen(QColor(0x10, 0x20, 0x10));
            // mid() gives an empty string past the end, so a short line leaves blank cells.
            p.drawText(box, Qt::AlignCenter, text.mid(col, 1));
            if (line == m_display.row() && col == m_display.column())
                p.fillRect(box.left() + 2, box.bottom() - 3, box.width() - 4, 2,
                           QColor(0x10, 0x20, 0x10));
        }
    }
}
