#include "Sobre.h"
#include "ui_Sobre.h"

#include "BevelPanel.h"
#include "FormHelpers.h"
#include "Resources.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

TFrmSobre *FrmSobre = nullptr;

namespace {

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, colour);
    widget->setPalette(pal);
}

} // namespace

TFrmSobre::TFrmSobre(QWidget *owner) : TForm(owner), ui(std::make_unique<Ui::FrmSobre>())
{
    ui->setupUi(this);
    Panel1 = ui->Panel1;
    ProgramIcon = ui->ProgramIcon;
    resources::showProductPicture(ProgramIcon);
    Image1 = ui->Image1;
    ProductName = ui->ProductName;
    Copyright = ui->Copyright;
    Version = ui->Version;
    Comments = ui->Comments;
    Label1 = ui->Label1;
    OKButton = ui->OKButton;

    // A dialog border: title and close box, no minimise or maximise, not resizable.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // 388 by 226 is the client area, kept whatever frame the window system adds.
    setFixedSize(388, 226);
    SetBounds(0, 0, 388, 226);
    PositionScreenCenter = true;

    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    setPalette(face);

    // Designer keeps fonts in points; these are pixel heights.
    setFont(formFont(11));
    QFont productFont(QStringLiteral("Arial"));
    productFont.setPixelSize(12);
    productFont.setBold(true);
    productFont.setItalic(true);
    // The substitute for a missing Arial may set the name wider than the panel leaves it; it is
    // narrowed then, rather than cut off at the panel's edge.
    const int room = Panel1->contentsRect().right() + 1 - ProductName->x();
    const int needed = QFontMetrics(productFont).horizontalAdvance(ProductName->text());
    if (needed > room)
        productFont.setStretch(100 * room / needed);
    ProductName->setFont(productFont);
    setTextColour(ProductName, QColor(0, 0, 128));
    QFont linkFont = formFont(13, true);
    linkFont.setUnderline(true);
    Label1->setFont(linkFont);
    setTextColour(Label1, QColor(0, 0, 255));

    // The labels size themselves to their text, as at design time; the comment keeps its
    // width and wraps.
    for (QLabel *label : {ProductName, Copyright, Version, Label1})
        label->adjustSize();
    Comments->resize(Comments->width(), Comments->heightForWidth(Comments->width()));

    Label1->installEventFilter(this);
    // The button's modal result is set before its own click handler runs.
    SetButtonModalResult(OKButton, mrOk);
    connect(OKButton, &QPushButton::clicked, this, &TFrmSobre::OKButtonClick);
    OKButton->setFocus();
}

TFrmSobre::~TFrmSobre()
{
    if (FrmSobre == this)
        FrmSobre = nullptr;
}

void TFrmSobre::showEvent(QShowEvent *event)
{
    // The form base centres by outer bounds, and the frame is known only once the window is
    // shown: the outer size is made client plus frame before it centres, and again each time
    // the window system may have framed the window (FrameKnown: the frame the window manager
    // told, which may come well after the map).
    if (!m_centred) {
        m_centred = true;
        placeCentred();
        QTimer::singleShot(0, this, &TFrmSobre::placeCentred);
    }
    TForm::showEvent(event);
}

void TFrmSobre::placeCentred()
{
    const QSize outer = size() + frameExtra();
    SetBounds(std::max(0, (GetSystemMetrics(SM_CXSCREEN) - outer.width()) / 2),
              std::max(0, (GetSystemMetrics(SM_CYSCREEN) - outer.height()) / 2), outer.width(),
              outer.height());
}

void TFrmSobre::Label1Click()
{
    const QByteArray address = toAnsi(QStringLiteral("http://") + Label1->text());
    ShellExecuteA(Handle(), "open", address.constData(), nullptr, nullptr, SW_SHOW);
}

void TFrmSobre::OKButtonClick()
{
    Close();
}

void TFrmSobre::FormClose(TCloseAction &action)
{
    action = caFree;
}

bool TFrmSobre::eventFilter(QObject *watched, QEvent *event)
{
    // A click is a left-button release over the label, as the link's users expect.
    if (watched == Label1 && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton &&
            Label1->rect().contains(mouse->position().toPoint())) {
            Label1Click();
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}
