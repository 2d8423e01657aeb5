// Keys pressed on the virtual VELKOPAD reach the keyboard window as a keyboard's would: in
// order, control characters kept, Tab moving the focus and a focused button taking its letter.
#include "Memo.h"
#include "ProgramWithDevice.h"
#include "WmCharMain.h"

#include <QApplication>
#include <QTest>

namespace {

using KeyboardWindowWithDevice = ProgramWithDevice;

TEST_F(KeyboardWindowWithDevice, KeysPressedOnTheDeviceArriveInOrder)
{
    EXPECT_TRUE(whileModal<TFormChar>("LerTeclado1", [&](TFormChar *w) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        for (const char *key :
             {"V", "E", "L", "K", "O", "SPACE", "4", "2", "COMMA", "ENTER", "BS", "ESC", "MINUS"})
            ASSERT_TRUE(control.ok("PRESS", {key})) << key;
        QTRY_COMPARE(w->Memo1->text(), QString::fromLatin1("velko 42,\r\b\x1b-"));

        // Tab goes to "Apaga &Caracteres", whose letter then clears the memo and gives it
        // the focus back, so the next key lands in the memo.
        for (const char *key : {"TAB", "C", "Z"})
            ASSERT_TRUE(control.ok("PRESS", {key})) << key;
        QTRY_COMPARE(w->Memo1->text(), QString("z"));
        EXPECT_EQ(QApplication::focusWidget(), w->Memo1);

        for (const char *key : {"TAB", "R"})
            ASSERT_TRUE(control.ok("PRESS", {key})) << key;
        QTRY_COMPARE(w->ModalResult(), int(mrCancel));
    }));
}

} // namespace
