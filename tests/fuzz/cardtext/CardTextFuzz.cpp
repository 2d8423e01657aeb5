// Fuzz target for the card-text path: whatever 400 bytes a device library leaves in the card
// buffer become the card window's memo text. Besides crashes and sanitizer reports, it stops
// on a text that breaks what the window relies on: at most 399 characters, one character per
// byte up to the first NUL (Windows-1252 is single-byte), and the memo giving back exactly the
// text it was given.
#include "CardWindow.h"
#include "Memo.h"
#include "VelkoWin.h"

#include <QApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "card text: %s\n", what);
    std::abort();
}

TMemo *memo()
{
    static int argc = 1;
    static char name[] = "cardtext_fuzz";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    (void)app;
    // Sized as the card windows size it, so wrapping happens as it does there.
    static TMemo *instance = [] {
        auto *m = new TMemo;
        m->resize(250, 121);
        return m;
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The buffer is always full: bytes past the input repeat it, so inputs shorter than 400
    // bytes still reach the 399-character cut without a NUL.
    char buffer[VELKO_CARD_BUFFER_SIZE];
    for (size_t i = 0; i < sizeof buffer; ++i)
        buffer[i] = size ? static_cast<char>(data[i % size]) : '\0';

    const QString text = TCardWindow::cardText(buffer);
    const size_t bytes = strnlen(buffer, VELKO_CARD_BUFFER_SIZE - 1);
    if (static_cast<size_t>(text.size()) != bytes)
        fail("not one character per byte up to the NUL or the 399th byte");
    for (QChar ch : text) {
        if (ch.isNull())
            fail("a NUL inside the text");
    }

    TMemo *m = memo();
    m->setText(text);
    if (m->text() != text)
        fail("the memo does not give back its text");
    return 0;
}
