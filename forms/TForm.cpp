#include "TForm.h"
#include "TApplication.h"
#include "WinMessage.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

TForm::TForm(QWidget *owner) : QWidget(owner, Qt::Window) {}

TForm::~TForm()
{
    if (m_modalLoop)
        m_modalLoop->quit();
}

QSize TForm::frameExtra() const
{
    // The window's own margins where it has a window: the widget's copy of them is brought up
    // to date only by a move or a resize, and a window manager may frame a window without
    // either.
    if (const QWindow *window = windowHandle(); window && isVisible()) {
        const QMargins m = window->frameMargins();
        return {std::max(0, m.left() + m.right()), std::max(0, m.top() + m.bottom())};
    }
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    return {std::max(0, frame.width() - client.width()),
            std::max(0, frame.height() - client.height())};
}

int TForm::Left() const
{
    return frameGeometry().left();
}
int TForm::Top() const
{
    return frameGeometry().top();
}
int TForm::Width() const
{
    return width() + frameExtra().width();
}
int TForm::Height() const
{
    return height() + frameExtra().height();
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    m_outer = QRect(left, top, width, height);
    m_outerSet = true;
    applyOuterBounds();
}

void TForm::SetLeft(int left)
{
    SetBounds(left, Top(), Width(), Height());
}
void TForm::SetTop(int top)
{
    SetBounds(Left(), top, Width(), Height());
}
void TForm::SetWidth(int width)
{
    SetBounds(Left(), Top(), width, Height());
}
void TForm::SetHeight(int height)
{
    SetBounds(Left(), Top(), Width(), height);
}

void TForm::applyOuterBounds()
{
    if (!m_outerSet)
        return;
    const QSize extra = frameExtra();
    resize(std::max(1, m_outer.width() - extra.width()),
           std::max(1, m_outer.height() - extra.height()));
    // Resize sets the client area, and a top-level widget's move places its frame, by the
    // widget's copy of the margins; that copy may be behind, so a window on the screen is
    // placed by its own (after the resize, which would otherwise put the client back where it
    // was). A window still to be mapped (in its show event) takes the widget's geometry when
    // it maps, so it is placed by the widget's: its first map is where it belongs, frame or
    // none.
    if (QWindow *window = windowHandle(); window && window->isVisible())
        window->setFramePosition(m_outer.topLeft());
    else
        move(m_outer.topLeft());
}

bool TForm::coversMostOfTheWorkArea() const
{
    const QScreen *screen = this->screen();
    if (!screen)
        return false;
    const QSize work = screen->availableGeometry().size();
    return qint64(m_outer.width()) * m_outer.height() * 4 >
           qint64(work.width()) * work.height() * 3;
}

namespace {

// The window-manager hints of the Motif toolkit that Qt writes: which functions (maximise among
// them) and which decorations the window manager gives the window.
constexpr uint32_t MwmHintsFunctions = 1u << 0;
constexpr uint32_t MwmHintsDecorations = 1u << 1;
constexpr uint32_t MwmFuncAll = 1u << 0; // all but those listed
constexpr uint32_t MwmFuncMaximize = 1u << 4;
constexpr uint32_t MwmDecorAll = 1u << 0;
constexpr uint32_t MwmDecorMaximize = 1u << 6;

xcb_atom_t motifHintsAtom(xcb_connection_t *c)
{
    static const char name[] = "_MOTIF_WM_HINTS";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, false, sizeof name - 1, name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

void TForm::mapNotMaximisable()
{
    // A window manager may maximise a window that first maps over most of the work area
    // (GNOME's does above 80 % of it, and from its version 45 on at the window's next move or
    // resize, so the bounds given after the map would not undo it), unless the window says it
    // cannot be maximised. Such a form maps at its bounds with the maximise function left out
    // of the hints Qt wrote, and they are put back as Qt wrote them on its first expose, when
    // the window manager has taken the window as mapped. Only that one property changes: the
    // size, the place, the frame and Qt's own flags stay as they are.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c || !windowHandle())
        return;
    const xcb_window_t window = static_cast<xcb_window_t>(windowHandle()->winId());
    const xcb_atom_t atom = motifHintsAtom(c);
    if (atom == XCB_ATOM_NONE)
        return;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, false, window, atom, atom, 0, 5), nullptr),
        &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 12)
        return;
    const auto *value = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    m_motifHints.assign(value, value + xcb_get_property_value_length(reply.get()) / 4);
    std::vector<uint32_t> held = m_motifHints;
    // Listed functions are the ones given, or with "all" the ones taken away.
    if (!(held[0] & MwmHintsFunctions)) {
        held[0] |= MwmHintsFunctions;
        held[1] = MwmFuncAll | MwmFuncMaximize;
    } else if (held[1] & MwmFuncAll) {
        held[1] |= MwmFuncMaximize;
    } else if (held[1] & MwmFuncMaximize) {
        held[1] &= ~MwmFuncMaximize;
    } else {
        return; // it cannot be maximised anyway
    }
    if (held[0] & MwmHintsDecorations)
        held[2] =
            (held[2] & MwmDecorAll) ? held[2] | MwmDecorMaximize : held[2] & ~MwmDecorMaximize;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom, atom, 32,
                        static_cast<uint32_t>(held.size()), held.data());
    m_motifAtom = atom;
    windowHandle()->installEventFilter(this);
}

bool TForm::eventFilter(QObject *watched, QEvent *event)
{
    if (m_motifAtom != XCB_ATOM_NONE && watched == windowHandle() &&
        event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_connection_t *c = x11->connection();
            xcb_change_property(c, XCB_PROP_MODE_REPLACE,
                                static_cast<xcb_window_t>(windowHandle()->winId()), m_motifAtom,
                                m_motifAtom, 32, static_cast<uint32_t>(m_motifHints.size()),
                                m_motifHints.data());
            xcb_flush(c);
        }
        m_motifAtom = XCB_ATOM_NONE;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm::SetModalResult(int result)
{
    m_modalResult = result;
    if (m_modalLoop && result != mrNone)
        m_modalLoop->quit();
}

QPushButton *TForm::DefaultButton() const
{
    // A plain widget has no default button of its own, as a dialog has: the form keeps the
    // rule, with the focused button taking the part while it has the focus.
    auto *focused = qobject_cast<QPushButton *>(focusWidget());
    if (focused && focused->isEnabled())
        return focused;
    const auto buttons = findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->isDefault() && button->isEnabled() && button->isVisibleTo(this) &&
            button->window() == this)
            return button;
    }
    return nullptr;
}

void TForm::SetButtonModalResult(QPushButton *button, int result)
{
    connect(button, &QPushButton::clicked, this, [this, result] { SetModalResult(result); });
}

int TForm::ShowModal()
{
    const Qt::WindowModality previousModality = windowModality();
    QPointer<QWidget> previousActive = QApplication::activeWindow();
    m_modalResult = mrNone;
    setWindowModality(Qt::ApplicationModal);
    // Stands over its owner, as an owned window does: the window that was active, else the main
    // form. On X, Qt marks a modal window transient for the program's whole group of windows,
    // which every window manager keeps it above (naming one window there lets some place it
    // over that window, not where it asks to be). A Wayland compositor is told only of a
    // transient parent: without one, a click on the owner raised it over the modal window,
    // which then sat hidden behind a window it blocks.
    if (!parentWidget() && QGuiApplication::platformName() != QLatin1String("xcb")) {
        QWidget *owner = previousActive ? previousActive->window() : nullptr;
        if (!owner || owner == this)
            owner = TApplication::instance() ? TApplication::instance()->MainForm() : nullptr;
        if (owner && owner != this && owner->windowHandle()) {
            winId();
            windowHandle()->setTransientParent(owner->windowHandle());
        }
    }
    show();
    raise();
    activateWindow();

    QPointer<TForm> self(this);
    TCloseAction action = caHide;
    for (;;) {
        QEventLoop loop;
        m_modalLoop = &loop;
        loop.exec(QEventLoop::DialogExec);
        if (!self)
            return mrCancel;
        m_modalLoop = nullptr;
        if (m_modalResult == mrNone)
            m_modalResult = mrCancel; // the loop ended from outside
        action = caHide;
        FormClose(action);
        if (action != caNone)
            break;
        m_modalResult = mrNone; // the close handler refused: the modal showing goes on
    }
    const int result = m_modalResult;
    hide();
    setWindowModality(previousModality);
    if (previousActive)
        previousActive->activateWindow();
    if (action == caFree)
        deleteLater();
    else
        releaseWhileHidden();
    return result;
}

void TForm::Close()
{
    if (m_modalLoop) {
        SetModalResult(mrCancel);
        return;
    }
    TCloseAction action = caHide;
    FormClose(action);
    if (action == caNone)
        return;
    TApplication *app = TApplication::instance();
    if (app && app->MainForm() == this) {
        // The main window stays as it is and is destroyed with the application.
        app->Terminate();
        return;
    }
    hide();
    if (action == caFree)
        deleteLater();
    else
        releaseWhileHidden();
}

// A hidden window keeps its window-system window and a backing store as large as the window
// (about 200 KiB for a card window) until it is shown again, and the program keeps every card
// and keyboard window it opened hidden until it ends. Once the hiding is over they are given
// back; showing the form again makes them anew.
void TForm::releaseWhileHidden()
{
    QTimer::singleShot(0, this, [this] {
        if (isHidden() && isWindow() && testAttribute(Qt::WA_WState_Created))
            destroy();
    });
}

void TForm::FormClose(TCloseAction &) {}

void TForm::WndProc(TMessage &message)
{
    DefaultHandler(message);
}

void TForm::DefaultHandler(TMessage &) {}

void TForm::noticeFrame()
{
    if (!m_shownOnce || !m_outerSet)
        return;
    const QSize extra = frameExtra();
    if (extra != m_frameSeen) {
        m_frameSeen = extra;
        if (!m_frameFitted && extra != QSize(0, 0)) {
            m_frameFitted = true;
            QTimer::singleShot(0, this, [this] {
                applyOuterBounds();
                FrameKnown();
            });
        }
    }
}

bool TForm::event(QEvent *event)
{
    // A window manager reports the frame some time after the window shows, with a move or a
    // resize, or with neither when it keeps the client where it was (static gravity): by the
    // time the window is activated it is known. The outer bounds are fitted to it once.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
        event->type() == QEvent::WindowActivate)
        noticeFrame();
    if (event->type() == QEvent::KeyPress) {
        // A key the focused widget left reaches the form: Enter clicks the default button.
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (QPushButton *button = DefaultButton()) {
                button->click();
                return true;
            }
        }
    }
    if (event->type() == WinMessageEvent::eventType()) {
        const auto *m = static_cast<WinMessageEvent *>(event);
        TMessage message{m->msg, m->wParam, m->lParam, 0};
        WndProc(message);
        return true;
    }
    return QWidget::event(event);
}

void TForm::closeEvent(QCloseEvent *event)
{
    // Whether the window hides, goes or stays is the close action's choice, not Qt's.
    event->ignore();
    Close();
}

void TForm::showEvent(QShowEvent *event)
{
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (m_outerSet && PositionScreenCenter) {
            const int left = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - m_outer.width()) / 2);
            const int top = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - m_outer.height()) / 2);
            m_outer.moveTo(left, top);
        }
        if (m_outerSet) {
            // The frame may be known now, or only once the window manager has decorated the
            // window (then event() applies the bounds again).
            applyOuterBounds();
            // Placed by the widget's copy of the margins, which may be behind the window's own
            // even when these are known already: the first frame seen after the map fits the
            // bounds once more, whatever it is.
            m_frameSeen = QSize();
            // A window manager that tells the frame after the window was activated and moves
            // nothing gives no event to notice it by: it is looked for a few times more.
            for (const int ms : {100, 400, 1000, 2500, 5000, 10000})
                QTimer::singleShot(ms, this, [this] { noticeFrame(); });
            if (coversMostOfTheWorkArea())
                mapNotMaximisable();
        }
    }
    FormShow();
    QWidget::showEvent(event);
}

void TForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}
