// The form layer and the Windows calls under it: modal showing and close actions, centring,
// the window procedure, registered messages and the time format.
#include "TApplication.h"
#include "TForm.h"
#include "TestMain.h"
#include "VelkoWin.h"
#include "Wait.h"
#include "WinApi.h"

#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A form that records its close handler and window messages, with a close action to give.
class ProbeForm : public TForm
{
public:
    using TForm::TForm;
    TCloseAction actionToGive = caHide;
    int closes = 0;
    std::vector<UINT> messages;

protected:
    void FormClose(TCloseAction &action) override
    {
        ++closes;
        action = actionToGive;
    }
    void WndProc(TMessage &message) override
    {
        messages.push_back(message.Msg);
        TForm::WndProc(message);
    }
};

TEST(ModalShowing, ButtonResultEndsTheLoopAndTheFormIsHidden)
{
    ProbeForm form;
    auto *ok = new QPushButton("OK", &form);
    form.SetButtonModalResult(ok, mrOk);
    int resultSeenByClick = -1;
    QObject::connect(ok, &QPushButton::clicked, [&] { resultSeenByClick = form.ModalResult(); });
    QTimer::singleShot(0, ok, &QPushButton::click);
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(resultSeenByClick, mrOk); // set before the button's own handler
    EXPECT_EQ(form.closes, 1);
    EXPECT_FALSE(form.isVisible());
}

TEST(ModalShowing, CloseBoxGivesCancelAndBlocksOtherWindowsMeanwhile)
{
    ProbeForm other;
    other.show();
    ProbeForm form;
    bool wasModal = false;
    QTimer::singleShot(0, &form, [&] {
        wasModal = QApplication::activeModalWidget() == &form;
        form.close();
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_TRUE(wasModal);
    EXPECT_TRUE(other.isVisible());
}

// The window that was active owns the modal window: a compositor that stacks only what it is
// told keeps the modal window over it (on X, Qt told the window manager by a guess of its own).
TEST(ModalShowing, StandsOverTheWindowThatWasActive)
{
    ProbeForm owner;
    owner.show();
    owner.activateWindow();
    ASSERT_TRUE(velko::test::waitFor([&] { return QApplication::activeWindow() == &owner; }));
    ProbeForm form;
    QWindow *parent = nullptr;
    QTimer::singleShot(0, &form, [&] {
        parent = form.windowHandle()->transientParent();
        form.close();
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(parent, owner.windowHandle());
}

TEST(ModalShowing, FreeActionDestroysTheFormAfterItsShowing)
{
    QPointer<ProbeForm> form = new ProbeForm;
    form->actionToGive = caFree;
    QTimer::singleShot(0, form, [&] { form->Close(); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EVENTUALLY(form.isNull());
}

TEST(ModalShowing, NoneActionKeepsTheModalShowingGoing)
{
    ProbeForm form;
    form.actionToGive = caNone;
    QTimer::singleShot(0, &form, [&] {
        form.Close(); // refused
        QTimer::singleShot(0, &form, [&] {
            EXPECT_TRUE(form.isVisible());
            form.actionToGive = caHide;
            form.Close();
        });
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(form.closes, 2);
}

TEST(FormBase, ModelessCloseHidesOrFreesAsTheCloseHandlerSays)
{
    ProbeForm hidden;
    hidden.show();
    hidden.Close();
    EXPECT_FALSE(hidden.isVisible());

    QPointer<ProbeForm> freed = new ProbeForm;
    freed->actionToGive = caFree;
    freed->show();
    freed->Close();
    EXPECT_EVENTUALLY(freed.isNull());
}

TEST(FormBase, EnterClicksTheFocusedButtonElseTheOneMarkedDefault)
{
    const struct
    {
        const char *what;
        bool focusOnOther; // the other button has the focus
        bool defaultEnabled;
        Qt::KeyboardModifiers modifiers;
        int defaultClicks, otherClicks;
    } cases[] = {
        {"no button focused: the default", false, true, Qt::NoModifier, 1, 0},
        {"keypad Enter too", false, true, Qt::KeypadModifier, 1, 0},
        {"a focused button takes the part", true, true, Qt::NoModifier, 0, 1},
        {"a greyed default clicks nothing", false, false, Qt::NoModifier, 0, 0},
        {"Ctrl+Enter is no Enter", false, true, Qt::ControlModifier, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProbeForm form;
        auto *other = new QPushButton("Outro", &form);
        auto *byDefault = new QPushButton("OK", &form);
        byDefault->setDefault(true);
        byDefault->setEnabled(c.defaultEnabled);
        int defaultClicks = 0;
        int otherClicks = 0;
        QObject::connect(byDefault, &QPushButton::clicked, [&] { ++defaultClicks; });
        QObject::connect(other, &QPushButton::clicked, [&] { ++otherClicks; });
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Something that takes the focus but not Enter, where no button has it.
        auto *field = new QWidget(&form);
        field->setFocusPolicy(Qt::StrongFocus);
        field->show();
        if (c.focusOnOther)
            other->setFocus();
        else
            field->setFocus();
        ASSERT_EQ(form.focusWidget(), c.focusOnOther ? other : field);
        QTest::keyClick(form.focusWidget(), Qt::Key_Return, c.modifiers);
        EXPECT_EQ(defaultClicks, c.defaultClicks);
        EXPECT_EQ(otherClicks, c.otherClicks);
        // Escape clicks nothing and leaves the form open.
        QTest::keyClick(form.focusWidget(), Qt::Key_Escape);
        EXPECT_EQ(defaultClicks + otherClicks, c.defaultClicks + c.otherClicks);
        EXPECT_TRUE(form.isVisible());
    }
}

TEST(FormBase, CentredOnFirstShowingOnly)
{
    ProbeForm form;
    form.PositionScreenCenter = true;
    form.SetBounds(3, 4, 300, 200);
    form.show();
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // Where it maps, before any window manager has framed it: with none, it stays there.
    EXPECT_EQ(form.windowHandle()->framePosition(), QPoint((w - 300) / 2, (h - 200) / 2));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The frame is known only once the window is shown: the outer bounds settle then.
    EXPECT_EVENTUALLY_EQ(form.Left(), (w - 300) / 2);
    EXPECT_EVENTUALLY_EQ(form.Top(), (h - 200) / 2);
    EXPECT_EQ(form.Width(), 300);
    form.hide();
    form.SetBounds(10, 20, 300, 200);
    form.show();
    EXPECT_EQ(form.Left(), 10);

    ProbeForm huge;
    huge.PositionScreenCenter = true;
    huge.SetBounds(0, 0, w + 100, h + 50);
    huge.show();
    EXPECT_EVENTUALLY_EQ(huge.Left(), 0); // never off the screen's left or top
    EXPECT_EVENTUALLY_EQ(huge.Top(), 0);
}

TEST(WindowMessages, BroadcastFromAnyThreadReachesEveryTopLevelFormsWindowProcedure)
{
    ProbeForm a, b;
    ProbeForm owned(&a); // a window owned by another form is top-level too
    const UINT msg = RegisterWindowMessageA(VELKO_MCR_MESSAGE);
    QThread *poster = QThread::create([msg] { PostMessageA(HWND_BROADCAST, msg, 0, 0); });
    poster->start();
    poster->wait();
    delete poster;
    EXPECT_EVENTUALLY_EQ(a.messages.size(), size_t(1));
    EXPECT_EVENTUALLY_EQ(b.messages.size(), size_t(1));
    EXPECT_EVENTUALLY_EQ(owned.messages.size(), size_t(1));
    EXPECT_EQ(a.messages[0], msg);

    // A window of its own, and a handle that is none of the program's windows.
    EXPECT_TRUE(PostMessageA(b.Handle(), msg + 0, 7, 0));
    int bogus = 0;
    PostMessageA(static_cast<HWND>(&bogus), msg, 0, 0);
    EXPECT_EVENTUALLY_EQ(b.messages.size(), size_t(2));
    EXPECT_EQ(a.messages.size(), size_t(1));
}

TEST(WindowMessages, RegisteredIdentifiersAreStableCaseBlindAndInTheRegisteredRange)
{
    const UINT id = RegisterWindowMessageA(VELKO_MCR_MESSAGE);
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageA(VELKO_MCR_MESSAGE), id);
    EXPECT_EQ(RegisterWindowMessageA("velko - mcr message"), id);
    EXPECT_NE(RegisterWindowMessageA("outra mensagem"), id);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

TEST(TimeFormat, FormatsIntoTheCallersBufferWithinItsSize)
{
    SYSTEMTIME t{2026, 12, 2, 15, 10, 5, 9, 0};
    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    const int n = GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, buffer, sizeof buffer);
    ASSERT_GT(n, 1);
    EXPECT_EQ(int(strlen(buffer)) + 1, n);
    EXPECT_NE(strstr(buffer, "10"), nullptr);
    EXPECT_NE(strstr(buffer, "05"), nullptr);
    EXPECT_NE(strstr(buffer, "09"), nullptr);

    EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, nullptr, 0), n);
    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, small, sizeof small), 0);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(small[2], 'x');

    // The default format shows hours, minutes and seconds and nothing of a time zone,
    // whatever the locale (the test also runs under other locales).
    const QString shown = QString::fromLatin1(buffer);
    EXPECT_FALSE(shown.contains(QLatin1Char('(')) || shown.contains(QLatin1Char('[')))
        << shown.toStdString() << " in " << QLocale::system().name().toStdString();
    EXPECT_FALSE(shown.contains(QLatin1String("UTC")) || shown.contains(QLatin1String("GMT")))
        << shown.toStdString();
    EXPECT_EQ(shown, shown.trimmed());

    SYSTEMTIME bad{2026, 12, 2, 15, 25, 0, 0, 0};
    EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &bad, nullptr, buffer, sizeof buffer), 0);
}

} // namespace
