// The help engine's own window: a help page with its links followable, in Portuguese like the
// rest of the program. It needs no browser on the machine. One window serves every help call
// of the program: a later call shows its page there and brings the window to the front.
#pragma once

#include <QPointer>
#include <QWidget>

class QPushButton;
class QTextBrowser;
class QUrl;

class HelpViewer : public QWidget
{
    Q_OBJECT

public:
    // Shows the page (an .html file in a help folder) in the program's help window, made and
    // owned by owner's window when there is none yet. Returns false, showing nothing, when the
    // page cannot be read or holds nothing.
    static bool showPage(QWidget *owner, const QString &path);

private:
    explicit HelpViewer(QWidget *owner);

    void followLink(const QUrl &link);
    void updateCaption();

    QTextBrowser *browser_ = nullptr;
    QPushButton *back_ = nullptr;
    QPushButton *forward_ = nullptr;

    static QPointer<HelpViewer> instance_;
};
