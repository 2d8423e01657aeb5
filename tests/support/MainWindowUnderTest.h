// The program's main window in a test: made as the program makes it (the application's
// CreateForm, which also starts it), shown as the test needs, and gone at the end together
// with every form the test left behind. Header only, as the fixtures that hold it; it points
// like the window itself (window->action(...), window.get()).
#pragma once

#include "CartaoMain.h"
#include "CartaoMain2.h"
#include "TApplication.h"
#include "TForm.h"
#include "TstMain.h"
#include "WmCharMain.h"

#include <QAction>
#include <QApplication>
#include <QList>
#include <QPointer>
#include <QTest>

#include <memory>

class MainWindowUnderTest
{
public:
    MainWindowUnderTest() = default;
    MainWindowUnderTest(const MainWindowUnderTest &) = delete;
    MainWindowUnderTest &operator=(const MainWindowUnderTest &) = delete;
    ~MainWindowUnderTest() { close(); }

    // Makes the main window; one made before goes first.
    TFrmVelko *make()
    {
        close();
        TApplication::instance()->CreateForm(FrmVelko);
        m_window.reset(FrmVelko);
        return m_window.get();
    }

    // Shows it; whether the window system showed it within the usual wait.
    bool showExposed()
    {
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }
    // Shows it and gives it the keyboard focus; whether it became the active window.
    bool showActive()
    {
        m_window->show();
        m_window->activateWindow();
        return QTest::qWaitForWindowActive(m_window.get());
    }

    // The main window goes, and every other form still there before it: a form left open by a
    // failed check must not reach the next test.
    void close()
    {
        QList<QPointer<QWidget>> others;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != m_window.get() && qobject_cast<TForm *>(w))
                others.append(w);
        for (const QPointer<QWidget> &w : others)
            delete w.data();
        // The program's pointers to its windows outlive the windows a test deleted.
        FormChar = nullptr;
        FormCartao = nullptr;
        FormCartao2 = nullptr;
        m_window.reset();
    }

    QAction *action(const char *name) const { return m_window->action(name); }

    TFrmVelko *get() const { return m_window.get(); }
    TFrmVelko *operator->() const { return m_window.get(); }
    TFrmVelko &operator*() const { return *m_window; }
    explicit operator bool() const { return bool(m_window); }

private:
    std::unique_ptr<TFrmVelko> m_window;
};
