#include "TApplication.h"
#include "TForm.h"

#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>
#include <stdexcept>

namespace {

// A greyed menu command can be highlighted, by the mouse and by the keyboard, and shows its
// hint like any other; choosing it does nothing. Qt's styles mostly skip greyed commands.
class TMenuStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // Styles that skip greyed commands draw no highlight under them: the highlighted one gets
    // the highlight of the others, with its text still greyed.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element == CE_MenuItem && item &&
            item->menuItemType != QStyleOptionMenuItem::Separator &&
            (option->state & State_Selected) && !(option->state & State_Enabled))
            painter->fillRect(option->rect,
                              option->palette.brush(QPalette::Active, QPalette::Highlight));
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setStyle(new TMenuStyle(style()->name())); // the style chosen, greyed commands aside
    setApplicationName(QStringLiteral("TstVelkoWin"));
    // The windows are the program's own; closing the last visible one must not end it, only
    // closing the main window does.
    setQuitOnLastWindowClosed(false);
    // The windows ask for "MS Sans Serif", which Linux desktops lack; a sans serif of the
    // same widths keeps the fixed layouts readable.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("Helvetica"), QStringLiteral("DejaVu Sans")});
}

TApplication::~TApplication()
{
    // Owned forms go before the application object they live in, newest first.
    for (auto it = m_forms.rbegin(); it != m_forms.rend(); ++it)
        delete it->data();
    m_forms.clear();
}

TApplication *TApplication::instance()
{
    return qobject_cast<TApplication *>(QCoreApplication::instance());
}

void TApplication::setTitle(const QString &title)
{
    m_title = title;
}

void TApplication::setHint(const QString &hint)
{
    if (hint == m_hint)
        return;
    m_hint = hint;
    emit hintChanged(m_hint);
}

QString TApplication::longHint(const QString &hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

int TApplication::MessageBox(const QString &text, const QString &caption, int buttons, int icon)
{
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), caption, text,
                    static_cast<QMessageBox::StandardButtons>(buttons));
    box.setWindowModality(Qt::ApplicationModal);
    box.setObjectName(QStringLiteral("ApplicationMessageBox"));
    // As wide as its caption needs: a message box sizes itself to its text alone, and a short
    // text left the window manager's title bar too narrow for the caption.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(
            new QSpacerItem(captionWidth(caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    return box.exec();
}

int TApplication::captionWidth(const QString &caption)
{
    // The title bar's font is the window manager's: a bold one of the application's size,
    // with a tenth more for a wider face; beside the caption, room for the window's icon and
    // three buttons of the bar's height, and the bar's margins.
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int bar = metrics.height() + 8;
    return metrics.horizontalAdvance(caption) * 11 / 10 + 4 * bar + 24;
}

QString TApplication::exceptionText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void TApplication::ShowException(const QString &message)
{
    // The box runs an event loop, and a handler may fail meanwhile: that exception waits for
    // the box to close rather than stacking a second box over it. Each is shown once, in the
    // order they came.
    m_pendingExceptions.append(message);
    if (m_showingException)
        return;
    m_showingException = true;
    while (!m_pendingExceptions.isEmpty())
        MessageBox(exceptionText(m_pendingExceptions.takeFirst()), m_title, QMessageBox::Ok,
                   QMessageBox::Critical);
    m_showingException = false;
}

void TApplication::HandleException()
{
    try {
        throw;
    } catch (const std::exception &e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QStringLiteral("Exceção desconhecida"));
    }
}

void TApplication::adopt(TForm *form)
{
    if (!m_mainForm)
        m_mainForm = form;
    m_forms.append(form);
    m_forms.removeAll(nullptr);
}

void TApplication::Terminate()
{
    m_terminated = true;
    emit terminateRequested();
    // Outside the loop, Qt's exit would make every later local loop (a modal window, a
    // message box) return at once.
    if (m_running)
        exit(0);
}

int TApplication::Run()
{
    if (m_terminated)
        return 0;
    m_running = true;
    const int rc = exec();
    m_running = false;
    return rc;
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException();
        return false;
    }
}
