#include "WmCharMain.h"

#include "Memo.h"
#include "TstMain.h"

#include <QKeyEvent>
#include <QPushButton>

TFormChar *FormChar = nullptr;

TFormChar::TFormChar()
{
    setObjectName(QStringLiteral("FormChar"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Teste através do WM_CHAR"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(formFont(11));
    PositionScreenCenter = true;
    SetBounds(0, 0, 258, 200);

    Memo1 = new TMemo(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(0, 0, width(), 121);
    Memo1->installEventFilter(this);

    Button1 = new QPushButton(QStringLiteral("Apaga &Caracteres"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(16, 136, 100, 25);
    connect(Button1, &QPushButton::clicked, this, &TFormChar::Button1Click);

    Button2 = new QPushButton(QStringLiteral("&Retorna"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(136, 136, 100, 25);
    connect(Button2, &QPushButton::clicked, this, &TFormChar::Button2Click);

    setTabOrder(Memo1, Button1);
    setTabOrder(Button1, Button2);
    Memo1->setFocus();

    FormCreate();
}

void TFormChar::FormCreate()
{
    Memo1->setText(QString());
}

void TFormChar::FormResize()
{
    if (Memo1) // aligned to the top
        Memo1->setGeometry(0, 0, width(), 121);
}

void TFormChar::Memo1KeyPress(QChar key)
{
    Memo1->append(key);
}

void TFormChar::Button1Click()
{
    Memo1->clear();
    Memo1->setFocus();
}

void TFormChar::Button2Click()
{
    Close();
}

bool TFormChar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Tab and Backtab move the focus; everything that carries a character is collected.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return false;
        const QString text = key->text();
        if (text.isEmpty())
            return false; // arrows, modifiers: the memo handles them (read-only)
        for (const QChar ch : text)
            Memo1KeyPress(ch);
        return true;
    }
    return TForm::eventFilter(watched, event);
}

void TFormChar::keyPressEvent(QKeyEvent *event)
{
    // A focused button is clicked by its accelerator letter without Alt.
    if (!(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
        QWidget *focus = focusWidget();
        if (focus == Button1 && event->key() == Qt::Key_C) {
            Button1->click();
            return;
        }
        if ((focus == Button1 || focus == Button2) && event->key() == Qt::Key_R) {
            Button2->click();
            return;
        }
        if (focus == Button2 && event->key() == Qt::Key_C) {
            Button1->click();
            return;
        }
    }
    TForm::keyPressEvent(event);
}
