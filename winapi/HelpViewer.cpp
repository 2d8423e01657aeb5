#include "HelpViewer.h"
#include "ScreenLayout.h"
#include "WinApi.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

QPointer<HelpViewer> HelpViewer::instance_;

namespace {

// A page is shown only when it can be read and has something in it; the viewer itself would
// show an empty window for anything else.
bool readable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    char first = 0;
    return file.read(&first, 1) == 1;
}

// Between the help window and what it keeps clear of.
constexpr int Gap = 4;

bool isHtml(const QString &path)
{
    return path.endsWith(QLatin1String(".html"), Qt::CaseInsensitive);
}

} // namespace

HelpViewer::HelpViewer(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The help window never keeps the program running once its own windows have closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("HelpPage"));
    // Links are followed here: pages of the help folder in this window, web addresses in the
    // browser, nothing else.
    browser_->setOpenLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, &HelpViewer::followLink);

    back_ = new QPushButton(QStringLiteral("&Voltar"), this);
    back_->setObjectName(QStringLiteral("HelpBack"));
    back_->setEnabled(false);
    forward_ = new QPushButton(QStringLiteral("&Avançar"), this);
    forward_->setObjectName(QStringLiteral("HelpForward"));
    forward_->setEnabled(false);
    auto *close = new QPushButton(QStringLiteral("&Fechar"), this);
    close->setObjectName(QStringLiteral("HelpClose"));
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, &HelpViewer::updateCaption);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    buttons->addStretch();
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_);

    QSize size(820, 640);
    const QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        resize(size);
        return;
    }
    // The virtual VELKOPAD keeps its compact window in the band below the program's centred
    // windows and its second window left of them, both above other windows; the help's own
    // steps have the technician watch the main window's menus and status board. The help
    // window stays out of all four: right of the centred windows' left edge, below the menu
    // bar, left of the board and no lower than the centred windows' bottom edge.
    const QRect screenArea = screen->geometry();
    const QRect area = screen->availableGeometry();
    const int w = screenArea.width();
    const int h = screenArea.height();
    const int left = screenArea.left() + (w - desktop::WidestCentredWindow) / 2;
    // The main window's rule, truncating as it does: 90 % of the screen from 5 %.
    const int toolTop = screenArea.top() + static_cast<int>(h * 0.05);
    const int toolRight =
        screenArea.left() + static_cast<int>(w * 0.05) + static_cast<int>(w * 0.9);
    const int top = toolTop + desktop::FrameTop + desktop::MenuBarHeight + Gap;
    const int right = toolRight - desktop::FrameSide - desktop::StatusBoardMargin -
                      desktop::StatusBoardWidth - Gap;                             // exclusive
    const int bottom = screenArea.top() + (h + desktop::TallestCentredWindow) / 2; // exclusive
    QRect free(QPoint(std::max(area.left(), left), std::max(area.top(), top)),
               QPoint(std::min(area.right(), right - 1), std::min(area.bottom(), bottom - 1)));
    // The window manager's frame, at most: the window is sized by its client area.
    const QMargins frame = desktop::LargestFrame;
    size = size.boundedTo(free.marginsRemoved(frame).size());
    resize(size);
    const QSize outer = size.grownBy(frame);
    move(free.left() + (free.width() - outer.width()) / 2,
         free.top() + (free.height() - outer.height()) / 2);
}

bool HelpViewer::showPage(QWidget *owner, const QString &path)
{
    if (!readable(path))
        return false;
    if (!instance_)
        instance_ = new HelpViewer(owner ? owner->window() : nullptr);
    HelpViewer *viewer = instance_;
    viewer->browser_->setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return true;
}

void HelpViewer::followLink(const QUrl &link)
{
    const QUrl target = browser_->source().resolved(link);
    if (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https")) {
        ShellExecuteA(static_cast<HWND>(static_cast<QWidget *>(this)), "open",
                      target.toEncoded().constData(), nullptr, nullptr, SW_SHOW);
        return;
    }
    if (!target.isLocalFile())
        return;
    // Another place in this page, or another page of the same help folder: the folders as
    // they really are, so a link in the folder that points out of it leads nowhere.
    const QFileInfo current(browser_->source().toLocalFile());
    const QFileInfo file(target.toLocalFile());
    const QString real = file.canonicalFilePath();
    if (real.isEmpty() ||
        QFileInfo(real).absolutePath() != QFileInfo(current.canonicalFilePath()).absolutePath() ||
        !isHtml(file.fileName()) || !isHtml(real) || !readable(real))
        return;
    browser_->setSource(target, QTextDocument::HtmlResource);
}

void HelpViewer::updateCaption()
{
    // The pages' own titles already say they are help.
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("Ajuda") : title);
}
