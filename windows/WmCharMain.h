// The keyboard character window: collects every character the keyboard sends, control
// characters included, so a technician can check what each key of the device sends.
#pragma once

#include "TForm.h"

class QPushButton;
class TMemo;

class TFormChar : public TForm
{
    Q_OBJECT

public:
    TFormChar();

    TMemo *Memo1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

protected:
    void FormCreate();
    void FormResize() override;
    void Memo1KeyPress(QChar key);
    void Button1Click();
    void Button2Click();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

extern TFormChar *FormChar;
