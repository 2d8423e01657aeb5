// Latency across the whole real path: the virtual VELKOPAD, its socket, libVelkoWin.so, the
// card message or key delivery, the window procedure and the memo; and the other way, a menu
// command through the library to the device's display. The program starts its own virtual
// device on a private socket and drives it over a control connection from a second thread,
// so the user-interface thread stays free as it is in the tool.
//
//   latency_bench [samples]
//
// As the baseline it prints the control connection's own round trip to the device, measured
// in the same run: the part of each figure that is the device and the socket alone. It prints
// the load average before and after, and which sample was the slowest: a busy machine makes
// single samples wait for a CPU.
//
// Each path is measured once its windows have come up: shown, painted, and the event loop
// idle for a moment. The first paint of the main window, the product picture drawn right
// after it and the card window's first paint take some 25-40 ms of the user-interface
// thread; timed from the first swipe on, they showed up as that swipe's latency, a cost of
// the windows' start that a technician never meets on a swipe.
#include "CartaoMain.h"
#include "Memo.h"
#include "TApplication.h"
#include "TstMain.h"
#include "VelkoPadControl.h"
#include "WmCharMain.h"

#include <QAction>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures
{
    double median = 0, p99 = 0, max = 0;
    size_t maxAt = 0; // which sample, in the order taken
};

Figures figures(std::vector<double> v)
{
    if (v.empty())
        return {};
    const size_t maxAt = size_t(std::max_element(v.begin(), v.end()) - v.begin());
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) {
        return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
    };
    return {at(0.5), at(0.99), v.back(), maxAt};
}

void print(const char *what, const std::vector<double> &samples, size_t wanted, const char *target)
{
    const Figures f = figures(samples);
    std::printf("%-40s n=%zu/%zu median %.3f ms  p99 %.3f ms  max %.3f ms (sample %zu)  (%s)\n",
                what, samples.size(), wanted, f.median, f.p99, f.max, f.maxAt + 1, target);
}

void printLoad(const char *when)
{
    char line[128] = {};
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(line, sizeof line, f))
            line[0] = '\0';
        std::fclose(f);
    }
    std::printf("load average %s: %.*s\n", when, int(std::strcspn(line, "\n")), line);
}

// Runs the GUI thread's event loop until done() or the timeout; false on timeout.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// Lets the windows shown come up: until each is exposed, then the event loop for a while
// more, so their first paints and what follows them are over.
void settle(std::initializer_list<QWidget *> windows)
{
    waitUntil(
        [&] {
            return std::all_of(windows.begin(), windows.end(), [](QWidget *w) {
                return w->windowHandle() && w->windowHandle()->isExposed();
            });
        },
        5000);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Drives the device from a thread of its own: for each sample it stamps the time, sends the
// command and waits for the GUI thread to report that the effect arrived.
class Driver
{
public:
    explicit Driver(const std::string &socket) : m_socket(socket) {}

    // command(control, i) sends sample i's command; the GUI thread calls arrived() when its
    // effect shows.
    std::vector<double> run(size_t samples,
                            const std::function<bool(VelkoPadControl &, size_t)> &command)
    {
        m_sent.assign(samples, {});
        m_seen.assign(samples, {});
        m_current = -1;
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            VelkoPadControl control;
            if (!control.connect(m_socket)) {
                finished = true;
                return;
            }
            for (size_t i = 0; i < samples; ++i) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_current = static_cast<long>(i);
                    m_sent[i] = Clock::now();
                }
                if (!command(control, i))
                    break;
                const auto deadline = Clock::now() + std::chrono::seconds(2);
                while (!m_done.load() && Clock::now() < deadline)
                    std::this_thread::yield();
                m_done = false;
            }
            finished = true;
        });
        waitUntil([&] { return finished.load(); }, int(samples) * 2000 + 5000);
        worker.join();
        std::vector<double> out;
        for (size_t i = 0; i < samples; ++i)
            if (m_seen[i] != Clock::time_point{})
                out.push_back(ms(m_seen[i] - m_sent[i]));
        return out;
    }

    // Called from the GUI thread the moment the memo's text changes.
    void arrived(const std::function<bool(size_t)> &isCurrent)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_current < 0 || m_seen[size_t(m_current)] != Clock::time_point{})
            return;
        if (isCurrent(size_t(m_current))) {
            m_seen[size_t(m_current)] = Clock::now();
            m_done = true;
        }
    }

private:
    std::string m_socket;
    std::mutex m_mutex;
    long m_current = -1;
    std::atomic<bool> m_done{false};
    std::vector<Clock::time_point> m_sent;
    std::vector<Clock::time_point> m_seen;
};

std::string cardNumber(size_t i)
{
    char digits[17];
    std::snprintf(digits, sizeof digits, "4111%012zu", i);
    return digits;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t samples = argc > 1 ? std::stoul(argv[1]) : 1000;
    printLoad("before");
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QTemporaryDir dir;
    const QString socket = dir.path() + QStringLiteral("/velkopad.sock");
    qputenv("VELKO_SOCKET", socket.toLocal8Bit());
    TApplication app(argc, argv);
    QProcess device;
    device.setProcessChannelMode(QProcess::ForwardedChannels);
    device.start(QCoreApplication::applicationDirPath() + QStringLiteral("/velkopad-virtual"),
                 {QStringLiteral("--hidden"), QStringLiteral("--socket"), socket});
    VelkoPadControl control;
    if (!control.connect(socket.toStdString())) {
        std::fprintf(stderr, "latency_bench: the virtual VELKOPAD did not start\n");
        return 1;
    }

    app.CreateForm(FrmVelko);
    FrmVelko->show();
    if (!control.waitFor([](const VelkoPadControl::State &s) {
            return s.count("hosts") && s.at("hosts") == "1";
        })) {
        std::fprintf(stderr, "latency_bench: the program did not connect to the device\n");
        return 1;
    }

    // The baseline: a control round trip, no library and no window in between.
    std::vector<double> roundTrip;
    for (size_t i = 0; i < samples; ++i) {
        const auto t0 = Clock::now();
        if (control.state().empty())
            break;
        roundTrip.push_back(ms(Clock::now() - t0));
    }

    Driver driver(socket.toStdString());

    // Swipe to memo text, with the coded card window open and the reader on.
    FrmVelko->AtivaCartoMCR1Click();
    app.CreateForm(FormCartao, FrmVelko->StateHandle());
    FormCartao->show();
    settle({FrmVelko, FormCartao});
    QObject::connect(FormCartao->Memo1, &QPlainTextEdit::textChanged, [&] {
        driver.arrived([&](size_t i) {
            return FormCartao->Memo1->text().contains(QString::fromStdString(cardNumber(i)));
        });
    });
    const auto swipes = driver.run(samples, [](VelkoPadControl &c, size_t i) {
        return c.ok("SWIPE", {"B" + cardNumber(i) + "^TESTE/CARTAO^2912101000000000",
                              cardNumber(i) + "=29121010000000000", ""});
    });
    FormCartao->hide();

    // Device key to keyboard-window text: the key goes to the focused window.
    app.CreateForm(FormChar);
    FormChar->show();
    FormChar->activateWindow();
    FormChar->Memo1->setFocus();
    waitUntil([] { return QApplication::focusWidget() == FormChar->Memo1; }, 2000);
    settle({FormChar});
    QObject::connect(FormChar->Memo1, &QPlainTextEdit::textChanged, [&] {
        driver.arrived([&](size_t i) { return size_t(FormChar->Memo1->text().size()) == i + 1; });
    });
    const auto keys =
        driver.run(samples, [](VelkoPadControl &c, size_t) { return c.ok("PRESS", {"F1"}); });
    FormChar->hide();

    // Menu command to the device's display: alternately 'A' and a clear, each a change.
    std::vector<double> display;
    QAction *writeA = FrmVelko->action("DisplayCaracterA1");
    QAction *clear = FrmVelko->action("LimpaDisplay1");
    for (size_t i = 0; i < samples; ++i) {
        const std::string before = control.state()["line1"];
        const auto t0 = Clock::now();
        (i % 2 ? clear : writeA)->trigger();
        bool changed = false;
        const auto deadline = t0 + std::chrono::seconds(2);
        while (!changed && Clock::now() < deadline)
            changed = control.state()["line1"] != before;
        if (changed)
            display.push_back(ms(Clock::now() - t0));
    }

    std::printf("latency over the real path, %zu samples each\n", samples);
    print("baseline: control round trip (STATE)", roundTrip, samples, "no target");
    print("swipe -> card memo text", swipes, samples, "target median <= 2, p99 <= 10");
    print("device key -> keyboard window text", keys, samples, "target median <= 2");
    print("menu command -> device display changed", display, samples, "target median <= 1");

    printLoad("after");
    app.closeAllWindows();
    device.terminate();
    device.waitForFinished(3000);
    return swipes.size() == samples && keys.size() == samples && display.size() == samples ? 0 : 1;
}
