// The About window: the program's name and version, the product picture, the maker's logo
// and the maker's web address as a link that opens in the browser. It frees itself when it
// closes, so each showing is a new window.
#pragma once

#include "TForm.h"

#include <memory>

class QLabel;
class QPushButton;
class TBevelPanel;

namespace Ui {
class FrmSobre;
}

class TFrmSobre : public TForm
{
    Q_OBJECT

public:
    explicit TFrmSobre(QWidget *owner);
    ~TFrmSobre() override;

    TBevelPanel *Panel1 = nullptr;
    QLabel *ProgramIcon = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *ProductName = nullptr;
    QLabel *Copyright = nullptr;
    QLabel *Version = nullptr;
    QLabel *Comments = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *OKButton = nullptr;

    void Label1Click();
    void OKButtonClick();

protected:
    void FormClose(TCloseAction &action) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void FrameKnown() override { placeCentred(); }

private:
    void placeCentred();

    bool m_centred = false;
    std::unique_ptr<Ui::FrmSobre> ui;
};

extern TFrmSobre *FrmSobre;
