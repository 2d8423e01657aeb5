#include "DisplayView.h"

#include "Cp1252.h"
#include "Display.h"

#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QPainter>

namespace {

constexpr int Margin = 5;
constexpr int Columns = 40;

// The display as accessibility sees it: read-only text whose content is what the glass shows.
class DisplayAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit DisplayAccessible(DisplayView *view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    DisplayView *view() const { return static_cast<DisplayView *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.multiLine = true;
        s.focusable = false;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->shownText();
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface: no selection and no caret a reader could move.
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = view()->shownText();
        startOffset = qBound(0, startOffset, int(all.size()));
        endOffset =
            endOffset < 0 ? int(all.size()) : qBound(startOffset, endOffset, int(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(view()->shownText().size()); }
    QRect characterRect(int offset) const override
    {
        const QString all = view()->shownText();
        const int firstLength = int(all.indexOf(QLatin1Char('\n')));
        const int line = offset <= firstLength ? 0 : 1;
        const int column = line == 0 ? offset : offset - firstLength - 1;
        return view()->cellRect(line, column).translated(view()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QString all = view()->shownText();
        const int firstLength = int(all.indexOf(QLatin1Char('\n')));
        const QPoint local = view()->mapFromGlobal(point);
        for (int line = 0; line < velkopad::Display::Lines; ++line) {
            const int length = line == 0 ? firstLength : int(all.size()) - firstLength - 1;
            for (int column = 0; column < length; ++column) {
                if (view()->cellRect(line, column).contains(local))
                    return line == 0 ? column : firstLength + 1 + column;
            }
        }
        return -1;
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }
};

QAccessibleInterface *displayFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("DisplayView") && object && object->isWidgetType())
        return new DisplayAccessible(static_cast<DisplayView *>(object));
    return nullptr;
}

} // namespace

DisplayView::DisplayView(const velkopad::Display &display, QWidget *parent)
    : QWidget(parent), m_display(display)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(displayFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(14);
    font.setBold(true);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Display"));
    m_announced = shownText();
}

QSize DisplayView::cell() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QLatin1Char('M')) + 1, fm.height() + 2};
}

QRect DisplayView::cellRect(int line, int column) const
{
    const QSize c = cell();
    // A 20-column display sits centred in the same frame.
    const int left = Margin + (Columns - m_display.width()) * c.width() / 2;
    return {left + column * c.width(), Margin + line * c.height(), c.width(), c.height()};
}

QSize DisplayView::sizeHint() const
{
    const QSize c = cell();
    return {Columns * c.width() + 2 * Margin, velkopad::Display::Lines * c.height() + 2 * Margin};
}

QString DisplayView::lineText(int line) const
{
    QString text;
    for (const char c : m_display.line(line))
        text.append(QChar(velko::cp1252ToUnicode(static_cast<unsigned char>(c))));
    return text;
}

QString DisplayView::shownText() const
{
    QString text;
    for (int line = 0; line < velkopad::Display::Lines; ++line) {
        QString shown = lineText(line).left(m_display.width());
        while (!shown.isEmpty() && shown.back() == QLatin1Char(' '))
            shown.chop(1);
        if (line > 0)
            text += QLatin1Char('\n');
        text += shown;
    }
    return text;
}

void DisplayView::refresh()
{
    update();
    const QString now = shownText();
    if (now == m_announced)
        return;
    const QString before = m_announced;
    m_announced = now;
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, before, now);
        QAccessible::updateAccessibility(&event);
        QAccessibleValueChangeEvent value(this, now);
        QAccessible::updateAccessibility(&value);
    }
}

void DisplayView::setPowered(bool on)
{
    if (m_powered == on)
        return;
    m_powered = on;
    update();
}

void DisplayView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0x1d, 0x2b, 0x1d));
    const int width = m_display.width();
    const QRect first = cellRect(0, 0);
    const QRect glass(first.left() - 3, first.top() - 3, width * first.width() + 6,
                      velkopad::Display::Lines * first.height() + 6);
    // The backlight's green, or the unlit glass.
    p.fillRect(glass, m_powered ? QColor(0x9e, 0xc8, 0x3c) : QColor(0x4b, 0x55, 0x3a));
    p.setFont(font());
    for (int line = 0; line < velkopad::Display::Lines; ++line) {
        const QString text = lineText(line);
        for (int col = 0; col < width; ++col) {
            const QRect box = cellRect(line, col);
            p.fillRect(box.adjusted(1, 1, -1, -1),
                       m_powered ? QColor(0x93, 0xbb, 0x36) : QColor(0x46, 0x4f, 0x36));
            p.setPen(QColor(0x10, 0x20, 0x10));
            p.drawText(box, Qt::AlignCenter, text.mid(col, 1));
            if (m_powered && line == m_display.row() && col == m_display.column())
                p.fillRect(box.left() + 1, box.bottom() - 2, box.width() - 2, 2,
                           QColor(0x10, 0x20, 0x10));
        }
    }
}
