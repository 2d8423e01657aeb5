#include "DesktopKeys.h"

#include "Utf8.h"
#include "Ways.h"

#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace velkopad {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

} // namespace

// What the event loop and the X thread share. The thread owns the XTestWay; everything else
// here is read and written under the mutex, but for busySince and wantAnswer.
struct XTyping
{
    struct Job
    {
        enum Kind { Open, Type, Mark, Close, Quit } kind;
        unsigned char ch = 0;
        std::uint64_t lot = 0; // for Open: the number of the asking it answers
        std::string name;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    int wake[2] = {-1, -1};
    bool quitting = false;
    bool finished = false;
    std::uint64_t cancelledThrough = 0; // lots up to this one are not typed
    std::uint64_t openAsked = 0, openAnswered = 0, openAbandoned = 0;
    bool openOk = false;
    std::string openWhy;
    DesktopKeys *owner = nullptr; // null once the owner is gone
    // When the request the thread waits on the display for began (steady clock, ns); 0 while it
    // waits on none.
    std::atomic<std::int64_t> busySince{0};
    // The event loop wants to hear when the display next answers.
    std::atomic<bool> wantAnswer{false};

    XTyping()
    {
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
            wake[0] = wake[1] = -1;
    }
    ~XTyping()
    {
        for (const int fd : wake) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    void push(Job job)
    {
        {
            const std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        changed.notify_all();
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);
    }

    // Runs f on the owner's event loop, if there still is an owner.
    template <typename F> void post(F f)
    {
        const std::lock_guard lock(mutex);
        if (owner)
            QMetaObject::invokeMethod(
                owner, [o = owner, f = std::move(f)] { f(*o); }, Qt::QueuedConnection);
    }

    static void run(std::shared_ptr<XTyping> self) { self->loop(); }

private:
    XTestWay way;
    std::string name;
    bool lostTold = false;
    std::uint64_t failedLot = 0;
    std::string failedWhy;

    void busy(bool on)
    {
        busySince = on ? nowNs() : 0;
        if (!on && wantAnswer.exchange(false))
            post([](DesktopKeys &keys) { keys.typingAnswered(); });
    }

    void tellIfLost()
    {
        if (!way.lost() || lostTold)
            return;
        lostTold = true;
        const std::string why = "a tela X \"" + velko::printable(name) +
                                "\" fechou; as teclas não são digitadas até que uma tela X "
                                "responda de novo";
        post([why](DesktopKeys &keys) { keys.typingLost(why); });
    }

    bool cancelled(std::uint64_t lot)
    {
        const std::lock_guard lock(mutex);
        return quitting || lot <= cancelledThrough;
    }

    void idle()
    {
        pollfd fds[2] = {{wake[0], POLLIN, 0}, {way.fd(), POLLIN, 0}};
        const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
        int timeout = -1;
        const auto due = way.nextRestore();
        if (due)
            timeout = int(std::max<std::int64_t>(
                0,
                std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now()).count() +
                    1));
        ::poll(fds, count, timeout);
        char bytes[64];
        while (::read(wake[0], bytes, sizeof bytes) > 0) {
        }
        if (count == 2 && fds[1].revents) {
            busy(true);
            way.takeEvents();
            busy(false);
        }
        if (due && Clock::now() >= *due) {
            busy(true);
            way.restoreSpares();
            busy(false);
        }
        tellIfLost();
    }

    void type(const Job &job)
    {
        if (job.lot == failedLot || cancelled(job.lot))
            return;
        while (true) {
            std::string why;
            Clock::time_point retryAt{};
            busy(true);
            const bool typed =
                way.type(job.ch, &why, &retryAt, [&] { return !cancelled(job.lot); });
            busy(false);
            tellIfLost();
            if (typed)
                return;
            if (why.empty() && retryAt != Clock::time_point{}) {
                // Every borrowed key code still holds a character that may be unread.
                std::unique_lock lock(mutex);
                changed.wait_until(lock, retryAt,
                                   [&] { return quitting || job.lot <= cancelledThrough; });
                if (quitting || job.lot <= cancelledThrough)
                    return;
                continue;
            }
            failedLot = job.lot;
            failedWhy = why;
            return;
        }
    }

    void open(const Job &job)
    {
        std::string why;
        name = job.name;
        lostTold = false;
        busy(true);
        const bool ok = way.open(job.name, &why);
        const int reclaimed = ok ? way.reclaimLeftovers() : 0;
        busy(false);
        if (reclaimed > 0)
            std::fprintf(stderr,
                         "velkopad-virtual: %d código(s) de tecla que um aparelho encerrado "
                         "deixou com caracteres na tela X foram esvaziados\n",
                         reclaimed);
        std::unique_lock lock(mutex);
        if (openAbandoned == job.lot || openAsked != job.lot) {
            lock.unlock();
            busy(true);
            way.close();
            busy(false);
            return;
        }
        openAnswered = job.lot;
        openOk = ok;
        openWhy = why;
        changed.notify_all();
    }

    void loop()
    {
        while (true) {
            std::optional<Job> job;
            {
                const std::lock_guard lock(mutex);
                if (!jobs.empty()) {
                    job = std::move(jobs.front());
                    jobs.pop_front();
                }
            }
            if (!job) {
                idle();
                continue;
            }
            switch (job->kind) {
            case Job::Open:
                open(*job);
                break;
            case Job::Type:
                type(*job);
                break;
            case Job::Mark:
                if (!cancelled(job->lot)) {
                    const std::string failure = job->lot == failedLot ? failedWhy : std::string();
                    post([lot = job->lot, failure](DesktopKeys &keys) {
                        keys.lotTyped(lot, failure);
                    });
                }
                break;
            case Job::Close:
                // Desktop mode switched off: the borrowed key codes keep their characters for
                // as long as a key typed on them may be unread, unless something else is asked
                // meanwhile (the device ending, desktop mode again).
                while (const auto due = way.isOpen() ? way.nextRestore() : std::nullopt) {
                    {
                        std::unique_lock lock(mutex);
                        if (changed.wait_until(lock, *due,
                                               [&] { return quitting || !jobs.empty(); }))
                            break;
                    }
                    busy(true);
                    way.restoreSpares();
                    busy(false);
                }
                [[fallthrough]];
            case Job::Quit:
                busy(true);
                way.close();
                busy(false);
                if (job->kind == Job::Quit) {
                    const std::lock_guard lock(mutex);
                    finished = true;
                    changed.notify_all();
                    return;
                }
                break;
            }
        }
    }
};

DesktopKeys::DesktopKeys(QObject *parent) : QObject(parent), m_uinput(std::make_unique<UinputWay>())
{
    m_stallCheck.setInterval(100);
    connect(&m_stallCheck, &QTimer::timeout, this, [this] { checkStall(); });
}

DesktopKeys::~DesktopKeys()
{
    close();
    if (!m_x)
        return;
    std::unique_lock lock(m_x->mutex);
    m_x->owner = nullptr;
    m_x->quitting = true;
    m_x->jobs.push_back({XTyping::Job::Quit, 0, 0, {}});
    m_x->changed.notify_all();
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_x->wake[1], &byte, 1);
    // The borrowed key codes are emptied on the way out, unless the display does not answer:
    // then the thread is left to it, and the process ends without waiting.
    m_x->changed.wait_for(lock, std::chrono::seconds(1), [&] { return m_x->finished; });
}

std::string DesktopKeys::displayShown() const
{
    return "a tela X \"" + velko::printable(m_displayName) + "\"";
}

std::optional<std::string> DesktopKeys::open(std::string *why)
{
    if (m_xOpen)
        return "xtest";
    if (m_uinput->isOpen())
        return "uinput";
    std::string xWhy, inputWhy;
    const char *display = std::getenv("DISPLAY");
    if (display && *display) {
        m_displayName = display;
        if (!m_x) {
            m_x = std::make_shared<XTyping>();
            m_x->owner = this;
            std::thread(XTyping::run, m_x).detach();
        }
        std::uint64_t asked = 0;
        {
            const std::lock_guard lock(m_x->mutex);
            asked = ++m_x->openAsked;
        }
        m_x->push({XTyping::Job::Open, 0, asked, m_displayName}); // lot: which asking
        std::unique_lock lock(m_x->mutex);
        if (m_x->changed.wait_for(lock, std::chrono::milliseconds(OpenWaitMs),
                                  [&] { return m_x->openAnswered == asked; })) {
            if (m_x->openOk) {
                lock.unlock();
                m_xOpen = true;
                setFault(Fault::None, {});
                return "xtest";
            }
            xWhy = m_x->openWhy;
        } else {
            m_x->openAbandoned = asked;
            xWhy = displayShown() + " não respondeu em 2,5 s";
        }
    } else {
        xWhy = "DISPLAY não definido";
    }
    // Keys meant for a display that went away or stopped answering are not sent elsewhere.
    if (m_fault == Fault::None) {
        const char *path = std::getenv("VELKO_UINPUT");
        if (m_uinput->open(path && *path ? path : "/dev/uinput", &inputWhy))
            return "uinput";
    }
    if (why) {
        if (m_fault != Fault::None)
            *why = xWhy + "; as teclas não são digitadas até que ela responda";
        else
            *why = "modo desktop sem saída: " + xWhy + " e " + inputWhy +
                   "; as teclas não chegam a programa nenhum";
    }
    return std::nullopt;
}

bool DesktopKeys::isOpen() const
{
    return m_xOpen || m_uinput->isOpen();
}

void DesktopKeys::close()
{
    failWaiting("o modo desktop foi desligado antes que as teclas fossem digitadas");
    if (m_xOpen)
        m_x->push({XTyping::Job::Close, 0, 0, {}});
    m_xOpen = false;
    m_fault = Fault::None;
    m_uinput->close();
}

bool DesktopKeys::type(unsigned char ch, std::string *why)
{
    if (m_xOpen) {
        if (m_fault == Fault::Stalled) {
            if (why)
                *why = displayShown() + " não responde; as teclas não são digitadas até que "
                                        "ela responda";
            return false;
        }
        m_x->push({XTyping::Job::Type, ch, m_lot, {}});
        m_lotHasX = true;
        return true;
    }
    if (m_uinput->isOpen())
        return m_uinput->type(ch, why);
    if (why)
        *why = "modo desktop sem saída aberta";
    return false;
}

void DesktopKeys::whenTyped(std::function<void(const std::string &failure)> done)
{
    if (!m_lotHasX) {
        done({});
        return;
    }
    m_x->push({XTyping::Job::Mark, 0, m_lot, {}});
    m_waiting.push_back({m_lot, std::move(done)});
    ++m_lot;
    m_lotHasX = false;
    if (!m_stallCheck.isActive())
        m_stallCheck.start();
}

void DesktopKeys::lotTyped(std::uint64_t lot, const std::string &failure)
{
    while (!m_waiting.empty() && m_waiting.front().lot <= lot) {
        Waiting waiting = std::move(m_waiting.front());
        m_waiting.pop_front();
        waiting.done(waiting.lot == lot ? failure : std::string());
    }
    if (m_waiting.empty())
        m_stallCheck.stop();
}

void DesktopKeys::failWaiting(const std::string &why)
{
    m_stallCheck.stop();
    if (m_x) {
        const std::lock_guard lock(m_x->mutex);
        m_x->cancelledThrough = m_lot;
        m_x->changed.notify_all();
    }
    ++m_lot;
    m_lotHasX = false;
    // Taken out first: a done may hand over more keys.
    std::deque<Waiting> waiting;
    waiting.swap(m_waiting);
    for (Waiting &w : waiting)
        w.done(why);
}

void DesktopKeys::checkStall()
{
    const std::int64_t since = m_x ? m_x->busySince.load() : 0;
    if (m_waiting.empty()) {
        m_stallCheck.stop();
        return;
    }
    if (since == 0 || nowNs() - since < std::int64_t(StallMs) * 1000000)
        return;
    const std::string why = displayShown() + " não responde há " + std::to_string(StallMs / 1000) +
                            "," + std::to_string(StallMs % 1000 / 100) +
                            " s; as teclas não são digitadas até que ela responda";
    m_x->wantAnswer = true;
    setFault(Fault::Stalled, why);
    failWaiting(why);
    // It may have answered meanwhile, with no one asking.
    if (m_x->busySince.load() == 0 && m_x->wantAnswer.exchange(false))
        typingAnswered();
}

void DesktopKeys::typingAnswered()
{
    if (m_fault == Fault::Stalled && m_xOpen)
        setFault(Fault::None, {});
}

void DesktopKeys::typingLost(const std::string &why)
{
    if (!m_xOpen)
        return;
    m_xOpen = false;
    failWaiting(why);
    m_x->push({XTyping::Job::Close, 0, 0, {}});
    setFault(Fault::Gone, why);
}

void DesktopKeys::setFault(Fault fault, const std::string &why)
{
    if (fault == m_fault)
        return;
    m_fault = fault;
    if (onFault)
        onFault(fault, why);
}

} // namespace velkopad
