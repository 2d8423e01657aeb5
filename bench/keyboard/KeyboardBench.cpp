// The cost of one key in the keyboard window, with the memo already holding 100, 1,000 and
// 100,000 characters: a key press delivered to the memo as the keyboard delivers it, alone
// and followed by painting the memo. Typing goes on for hours on a test bench, so the cost
// must not grow with the text. Painting costs more while the memo is still filling up
// (about 300 characters fill it): it draws as many lines as it shows, not the whole text.
//
// Prints the median per-key cost at each length and the ratios between them. Run
// offscreen:
//   QT_QPA_PLATFORM=offscreen keyboard_bench [rounds]
#include "Memo.h"
#include "TApplication.h"
#include "WmCharMain.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Text as a technician types it: words and spaces, no Enter, so it is one long paragraph.
QString typedText(qsizetype length)
{
    static const QString words = QStringLiteral("teste velkopad tecla cartao ");
    QString text;
    text.reserve(length);
    while (text.size() < length)
        text += words.at(text.size() % words.size());
    return text;
}

void typeKey(TFormChar *form, int k, bool paint)
{
    const QChar ch = QLatin1Char(k % 7 == 6 ? ' ' : char('a' + k % 26));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A + k % 26, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(form->Memo1, &press);
    if (paint)
        form->Memo1->viewport()->repaint();
}

// Median nanoseconds per key over rounds of keysPerRound keys, each round starting from the
// same text so the length stays within keysPerRound of the one asked for.
double perKeyNanoseconds(TFormChar *form, qsizetype length, int rounds, bool paint)
{
    constexpr int keysPerRound = 50;
    constexpr int untimedKeys = 5;
    const QString base = typedText(length);
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(rounds));
    for (int round = 0; round < rounds; ++round) {
        form->Memo1->setText(base);
        form->Memo1->viewport()->repaint();
        // The first keys after setText scroll the memo from the start of the text to its end.
        for (int k = 0; k < untimedKeys; ++k)
            typeKey(form, k, paint);
        QElapsedTimer timer;
        timer.start();
        for (int k = 0; k < keysPerRound; ++k)
            typeKey(form, k, paint);
        samples.push_back(double(timer.nsecsElapsed()) / keysPerRound);
        if (form->Memo1->text().size() != length + keysPerRound + untimedKeys) {
            std::fprintf(stderr, "the memo did not collect the keys\n");
            std::exit(1);
        }
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

    TApplication::instance()->CreateForm(FormChar);
    FormChar->show();
    QElapsedTimer shown;
    shown.start();
    while (!(FormChar->windowHandle() && FormChar->windowHandle()->isExposed()) &&
           shown.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!FormChar->windowHandle()->isExposed()) {
        std::fprintf(stderr, "the keyboard window was not shown\n");
        return 1;
    }
    FormChar->Memo1->setFocus();

    perKeyNanoseconds(FormChar, 100, 3, true); // warm-up: fonts, glyph caches
    const qsizetype lengths[] = {100, 1000, 100000};
    double keyOnly[3];
    double withPaint[3];
    for (int i = 0; i < 3; ++i) {
        keyOnly[i] = perKeyNanoseconds(FormChar, lengths[i], rounds, false);
        withPaint[i] = perKeyNanoseconds(FormChar, lengths[i], rounds, true);
    }
    std::printf("characters in the memo    per key        per key with painting\n");
    for (int i = 0; i < 3; ++i)
        std::printf("%20lld %10.1f us %16.1f us\n", static_cast<long long>(lengths[i]),
                    keyOnly[i] / 1000, withPaint[i] / 1000);
    std::printf("ratio 100,000 / 100 %13.2f %19.2f\n", keyOnly[2] / keyOnly[0],
                withPaint[2] / withPaint[0]);
    std::printf("ratio 100,000 / 1,000 %11.2f %19.2f\n", keyOnly[2] / keyOnly[1],
                withPaint[2] / withPaint[1]);
    return 0;
}
