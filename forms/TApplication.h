// The application object: the program's title, the hint of the highlighted command and its
// change event, message boxes owned by the application, the standard display of exceptions
// that escape an event handler, the forms it owns and the message loop.
#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <utility>

#include "TForm.h"

class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    static TApplication *instance();

    // The program's title: its taskbar text, kept apart from the main window's caption.
    QString Title() const { return m_title; }
    void setTitle(const QString &title);
    // This program's title, which its entry gives the application (and the tests' one too).
    static QString programTitle()
    {
        return QStringLiteral("Teste do VELKOPAD - Teclado de 44 teclas com Display");
    }

    // The hint of the highlighted command; hintChanged is emitted only when the text changes.
    QString Hint() const { return m_hint; }
    void setHint(const QString &hint);

    // The long part of a stored hint: the text after the first "|", or the whole hint.
    static QString longHint(const QString &hint);

    // A message box owned by the application: every window of the program is blocked while
    // it shows. Returns the QMessageBox::StandardButton that closed it. It is at least
    // captionWidth(caption) wide, so the title bar shows the whole caption.
    int MessageBox(const QString &text, const QString &caption, int buttons, int icon);
    static int captionWidth(const QString &caption);

    // The standard exception display: the message with a full stop appended when it is not
    // empty and its last character comes after "." in code order, the title as caption, an
    // OK button and the stop icon.
    static QString exceptionText(const QString &message);
    void ShowException(const QString &message);
    void HandleException();

    // Creates a form owned by the application, made with the arguments given; the first form
    // created is the main window.
    template <typename T, typename... Args> T *CreateForm(T *&reference, Args &&...args)
    {
        reference = new T(std::forward<Args>(args)...);
        adopt(reference);
        return reference;
    }
    void adopt(TForm *form);
    TForm *MainForm() const { return m_mainForm; }

    // Ends the message loop once control returns to it; before the loop runs, the loop
    // will not start.
    void Terminate();
    bool Terminated() const { return m_terminated; }
    int Run();

    bool notify(QObject *receiver, QEvent *event) override;

signals:
    // The application's hint event: the hint's text changed.
    void hintChanged(const QString &hint);
    // Terminate was called: the program is ending.
    void terminateRequested();

private:
    QString m_title;
    QString m_hint;
    QPointer<TForm> m_mainForm;
    QList<QPointer<TForm>> m_forms;
    bool m_showingException = false;
    QStringList m_pendingExceptions; // escaped while an exception's box showed
    bool m_terminated = false;
    bool m_running = false;
};

#define Application (TApplication::instance())
