// velkopad-ctl run: a script's steps over one control connection, in order, stopping at the
// first that fails or the first expect that does not hold; a JUnit or TAP report for CI (one
// case per expect). A recording plays with its recorded gaps, or as fast as the device takes it.
// At its end (or only when it failed), what the device holds is kept in a folder for CI.
#include "Artifacts.h"
#include "CtlCommand.h"
#include "Device.h"
#include "NewFile.h"
#include "Script.h"
#include "ScriptReport.h"
#include "StateAnswer.h"
#include "Utf8.h"

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

namespace ctl {

namespace {

using Clock = std::chrono::steady_clock;

// How long the device may take beyond a wait's own time.
constexpr int AnswerGapMs = 5000;

bool allJson = false;

// The script's text, and in *mode who may read it (a report from it is no more readable).
std::optional<std::string> readInput(const std::string &name, std::optional<Failure> *failure,
                                     mode_t *mode)
{
    const bool standardInput = name == "-";
    const int fd = standardInput ? 0 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    const auto failed = [&](const std::string &why) {
        *failure = Failure{Usage, "run: " + inQuotes(name) + ": " + why};
        if (!standardInput && fd >= 0)
            ::close(fd);
        return std::nullopt;
    };
    if (fd < 0)
        return failed(std::strerror(errno));
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
        return failed("é uma pasta");
    // A pipe or terminal has no readers of its own to follow: the user's default then.
    *mode = S_ISREG(info.st_mode) ? info.st_mode & 0777 : 0666;
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(std::strerror(errno));
        if (got == 0)
            break;
        text.append(buffer, std::size_t(got));
        if (text.size() > MaxScriptBytes)
            return failed("roteiro com mais de " + std::to_string(MaxScriptBytes) + " bytes");
    }
    if (!standardInput)
        ::close(fd);
    return text;
}

// An expect: the device's WAIT for its conditions, within its time. On success, *mark moves to
// the event an event condition matched.
std::optional<Failure> expect(Device &device, const ScriptStep &step, std::uint64_t *mark,
                              std::string *stateSeen)
{
    auto reached = device.control();
    if (auto *failure = std::get_if<Failure>(&reached))
        return *failure;
    VelkoPadControl &control = *std::get<VelkoPadControl *>(reached);
    const Failure noAnswer{Refused, "expect: o aparelho não respondeu", "no_answer"};
    Args fields{std::to_string(step.ms),
                step.eventConditions ? std::to_string(*mark + 1) : std::string("0")};
    fields.insert(fields.end(), step.args.begin(), step.args.end());
    if (!control.send("WAIT", fields))
        return noAnswer;
    std::optional<std::uint64_t> matched;
    while (true) {
        const auto line = control.next(int(step.ms) + AnswerGapMs);
        if (!line)
            return noAnswer;
        if (line->verb == velko::Verb::Event) {
            matched = eventNumber(line->args[0]);
            continue;
        }
        if (line->verb == velko::Verb::State) {
            auto read = State::read(*line);
            if (auto *bad = std::get_if<Failure>(&read))
                return *bad;
            *stateSeen = std::get<State>(read).json();
            if (matched)
                *mark = *matched;
            return std::nullopt;
        }
        if (line->verb == velko::Verb::Err && line->args[0].starts_with("tempo esgotado")) {
            Failure unmet{Unmet, "expect " + step.text.substr(step.text.find("expect") + 7) +
                                     ": não valeu" +
                                     (step.ms ? " em " + std::to_string(step.ms) + " ms" : "")};
            const auto state = control.command("STATE");
            if (state && state->verb == velko::Verb::State) {
                auto read = State::read(*state);
                if (auto *s = std::get_if<State>(&read))
                    unmet.extraJson = s->json();
            }
            *stateSeen = unmet.extraJson;
            return unmet;
        }
        // Events the ring dropped before the expect could see them: told at once, as wait does.
        if (line->verb == velko::Verb::Err && line->args[0].starts_with("eventos perdidos"))
            return Failure{Lost, "expect: " + velko::printable(line->args[0], 256)};
        // No memory left for one more wait: busy, as wait is, so a retry can tell it apart.
        if (line->verb == velko::Verb::Err &&
            line->args[0].starts_with("sem memória para mais esperas"))
            return Failure{Busy, "expect: " + velko::printable(line->args[0], 256), "no_room"};
        if (line->verb == velko::Verb::Err)
            return Failure{Refused, "expect: " + velko::printable(line->args[0], 256)};
        return Failure{Refused, "expect: resposta inesperada do aparelho", "invalid_answer"};
    }
}

// A report's suite when none is named: the script's file name without its folders, which a
// CI system's history keeps across checkouts in other places.
std::string suiteOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return base.empty() ? path : base;
}

// Now, as a JUnit timestamp (UTC).
std::string timestampNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return text;
}

// What the reports hold so far, kept under a lock: the run's thread adds each case as it ends,
// and a signal's watcher may close the reports at any moment, the step under way as
// interrupted.
class RunReport
{
public:
    RunReport(const Script &script, std::FILE *tap, std::optional<std::string> junitPath,
              std::string suite, mode_t mode)
        : m_script(script), m_tap(tap), m_junitPath(std::move(junitPath)),
          m_suite(std::move(suite)), m_mode(mode), m_timestamp(timestampNow())
    {
        // Each case's name once, so that two expects of the same conditions are told apart
        // by their order, not by their lines.
        std::map<std::string, int> seen;
        for (const ScriptStep &step : script.steps) {
            const int n = ++seen[step.name];
            m_names.push_back(n == 1 ? step.name : step.name + " (" + std::to_string(n) + ")");
        }
    }

    const std::string &name(std::size_t index) const { return m_names[index]; }

    void add(const ReportCase &c)
    {
        const std::lock_guard lock(m_mutex);
        addLocked(c);
    }
    void begin(std::size_t index)
    {
        const std::lock_guard lock(m_mutex);
        m_current = index;
        m_stepBegan = Clock::now();
    }
    // A step ended; unless the run stops here, the next one is under way from this moment.
    void end(std::size_t index, const std::optional<ReportCase> &c, bool stopping)
    {
        const std::lock_guard lock(m_mutex);
        if (c)
            addLocked(*c);
        m_done = index + 1;
        m_current.reset();
        if (!stopping && m_done < m_script.steps.size()) {
            m_current = m_done;
            m_stepBegan = Clock::now();
        }
    }

    // The step under way (if a signal stopped it) as an error, every expect not reached as
    // skipped, TAP's plan, the JUnit file. Closes once: a later call does nothing.
    std::optional<Failure> close(std::optional<int> signal)
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed)
            return std::nullopt;
        m_closed = true;
        std::string skipped;
        if (signal) {
            const std::string why = "interrompido por sinal " + std::to_string(*signal);
            if (m_current) {
                ReportCase c{m_names[*m_current],
                             ReportCase::Result::Error,
                             velko::printable(m_script.name, 200) + ":" +
                                 std::to_string(m_script.steps[*m_current].line) + ": " + why,
                             {},
                             std::chrono::duration<double>(Clock::now() - m_stepBegan).count()};
                addLocked(c);
                m_done = *m_current + 1;
            }
            skipped = "não executado: " + why;
        }
        // The expects never reached, so that the report counts every one.
        for (std::size_t i = m_done; i < m_script.steps.size(); ++i) {
            if (m_script.steps[i].kind == ScriptStep::Kind::Expect)
                addLocked({m_names[i], ReportCase::Result::Skipped, skipped, {}, 0});
        }
        std::optional<Failure> failure;
        if (m_tap) {
            std::fprintf(m_tap, "1..%zu\n", m_cases.size());
            if (std::fclose(m_tap) != 0)
                failure =
                    Failure{Refused, "run: --tap: " + std::string(std::strerror(errno)), "output"};
            m_tap = nullptr;
        }
        if (m_junitPath) {
            const double seconds = std::chrono::duration<double>(Clock::now() - m_began).count();
            if (auto unwritten = writeReport(
                    *m_junitPath, junitReport(m_suite, m_cases, seconds, m_timestamp), m_mode);
                unwritten && !failure)
                failure = unwritten;
        }
        return failure;
    }

private:
    void addLocked(const ReportCase &c)
    {
        m_cases.push_back(c);
        tapCase(m_tap, m_cases.size(), c);
    }

    const Script &m_script;
    std::FILE *m_tap;
    std::optional<std::string> m_junitPath;
    std::string m_suite;
    mode_t m_mode;
    std::string m_timestamp;
    Clock::time_point m_began = Clock::now();
    std::vector<std::string> m_names;
    std::mutex m_mutex;
    std::vector<ReportCase> m_cases;
    std::optional<std::size_t> m_current;
    Clock::time_point m_stepBegan = Clock::now();
    std::size_t m_done = 0;
    bool m_closed = false;
};

// The device's events, state and picture kept in a folder at a run's end: always, or only when
// the run failed. Kept once, under a lock: a signal's watcher waits for the run's thread to
// finish writing them rather than exit halfway.
class RunArtifacts
{
public:
    RunArtifacts(std::optional<std::string> folder, bool onFailure, bool showCard,
                 std::string socket, mode_t mode)
        : m_folder(std::move(folder)), m_onFailure(onFailure), m_showCard(showCard),
          m_socket(std::move(socket)), m_mode(mode)
    {
    }

    std::optional<Failure> keep(bool failed)
    {
        const std::lock_guard lock(m_mutex);
        if (m_kept || !m_folder || (m_onFailure && !failed))
            return std::nullopt;
        m_kept = true;
        std::string why;
        if (saveArtifacts(m_socket, *m_folder, m_showCard, m_mode, &why))
            return std::nullopt;
        return Failure{Refused, "run: --artifacts " + inQuotes(*m_folder) + ": " + why, "output"};
    }

private:
    std::optional<std::string> m_folder;
    bool m_onFailure;
    bool m_showCard;
    std::string m_socket;
    mode_t m_mode;
    std::mutex m_mutex;
    bool m_kept = false;
};

// While a run lasts, SIGINT, SIGTERM and SIGHUP are taken by a thread of their own (blocked
// everywhere else, read from a signalfd): it tells the run's thread to send no further step,
// closes the reports, keeps the artifacts and exits 128 + the signal, whatever the run's thread
// is waiting on.
class SignalWatch
{
public:
    SignalWatch(RunReport &report, RunArtifacts &artifacts)
    {
        sigset_t signals;
        sigemptyset(&signals);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&signals, signal);
        if (::pthread_sigmask(SIG_BLOCK, &signals, &m_before) != 0)
            return;
        m_signals = ::signalfd(-1, &signals, SFD_CLOEXEC);
        if (m_signals < 0 || ::pipe2(m_stop, O_CLOEXEC) != 0) {
            ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
            return;
        }
        m_thread = std::thread([this, &report, &artifacts] {
            pollfd fds[2] = {{m_signals, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
            }
            signalfd_siginfo info{};
            if (!(fds[0].revents & POLLIN) ||
                ::read(m_signals, &info, sizeof info) != ssize_t(sizeof info))
                return;
            const int signal = int(info.ssi_signo);
            m_stopping = true;
            report.close(signal);
            if (auto unkept = artifacts.keep(true))
                std::fprintf(stderr, "velkopad-ctl: %s\n", unkept->message.c_str());
            std::fprintf(stderr, "velkopad-ctl: run: interrompido por sinal %d\n", signal);
            std::fflush(stderr);
            ::_exit(128 + signal);
        });
    }
    ~SignalWatch()
    {
        if (m_thread.joinable()) {
            const char byte = 0;
            [[maybe_unused]] const auto written = ::write(m_stop[1], &byte, 1);
            m_thread.join();
        }
        for (const int fd : {m_signals, m_stop[0], m_stop[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
        // A signal that came after the reports were closed ends the program as it would have.
        ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }
    SignalWatch(const SignalWatch &) = delete;
    SignalWatch &operator=(const SignalWatch &) = delete;

    // Once a signal came the run's thread sends nothing more: it waits here for the exit.
    void holdIfStopping()
    {
        if (m_stopping && m_thread.joinable())
            m_thread.join(); // ends in _exit
    }

private:
    std::atomic<bool> m_stopping = false;
    sigset_t m_before{};
    int m_signals = -1;
    int m_stop[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace

void scriptJson(bool json)
{
    allJson = json;
}

std::optional<Failure> runScript(Device &device, const Args &args)
{
    std::optional<std::string> junitPath;
    std::optional<std::string> suite;
    bool tap = false;
    bool fast = false;
    std::optional<std::string> artifactsFolder;
    bool artifactsOnFailure = false;
    bool showCard = false;
    std::optional<Failure> bad;
    static const option options[] = {{"junit", required_argument, nullptr, 'x'},
                                     {"tap", no_argument, nullptr, 't'},
                                     {"pace", required_argument, nullptr, 'p'},
                                     {"suite", required_argument, nullptr, 's'},
                                     {"artifacts", required_argument, nullptr, 'a'},
                                     {"artifacts-on-failure", no_argument, nullptr, 'f'},
                                     {"show-card", no_argument, nullptr, 'c'},
                                     {}};
    Args rest;
    if (auto failure = readOptions(
            "run", args, options,
            [&](int c, const char *value) {
                if (c == 'x')
                    junitPath = value;
                else if (c == 't')
                    tap = true;
                else if (c == 's')
                    suite = value;
                else if (c == 'a')
                    artifactsFolder = value;
                else if (c == 'f')
                    artifactsOnFailure = true;
                else if (c == 'c')
                    showCard = true;
                else if (std::string_view(value) == "fast" || std::string_view(value) == "recorded")
                    fast = std::string_view(value) == "fast";
                else
                    bad = usage("run: --pace recorded ou --pace fast");
            },
            &rest))
        return failure;
    if (bad)
        return bad;
    if (junitPath && junitPath->empty())
        return usage("run: --junit: o caminho está vazio");
    if (artifactsFolder && artifactsFolder->empty())
        return usage("run: --artifacts: o caminho está vazio");
    if (artifactsOnFailure && !artifactsFolder)
        return usage("run: --artifacts-on-failure pede --artifacts PASTA");
    if (suite && (suite->empty() || suite->size() > MaxCaseNameBytes))
        return usage("run: --suite: um nome de 1 a " + std::to_string(MaxCaseNameBytes) + " bytes");
    if (rest.size() != 1 || rest[0].empty())
        return usage("run: dê o arquivo do roteiro (ou - para a entrada padrão)");
    mode_t scriptMode = 0666;
    const auto text = readInput(rest[0], &bad, &scriptMode);
    if (!text)
        return bad;
    const mode_t reportMode = defaultFileMode() & scriptMode;
    RunArtifacts artifacts(artifactsFolder, artifactsOnFailure, showCard, device.path(),
                           reportMode);
    auto read = readScript(rest[0], *text);
    if (auto *failure = std::get_if<Failure>(&read)) {
        // A script refused whole is one failed case: CI shows it, and no older report stands in
        // for this run's.
        const ReportCase refused{"roteiro", ReportCase::Result::Error, failure->message, {}, 0};
        if (tap) {
            std::printf("TAP version 13\n");
            tapCase(stdout, 1, refused);
            std::printf("1..1\n");
        }
        if (junitPath) {
            if (auto unwritten = writeReport(
                    *junitPath,
                    junitReport(suite.value_or(suiteOf(rest[0])), {refused}, 0, timestampNow()),
                    reportMode))
                return unwritten;
        }
        if (auto unkept = artifacts.keep(true))
            std::fprintf(stderr, "velkopad-ctl: %s\n", unkept->message.c_str());
        failure->message = maskCardNumbers(failure->message);
        return *failure;
    }
    const Script &script = std::get<Script>(read);

    // With --tap, stdout is the report's: what the steps print goes to stderr.
    std::FILE *tapOut = nullptr;
    if (tap) {
        std::fflush(stdout);
        const int saved = ::dup(1);
        tapOut = saved >= 0 ? ::fdopen(saved, "w") : nullptr;
        if (!tapOut || ::dup2(2, 1) < 0)
            return Failure{Refused, "run: --tap: " + std::string(std::strerror(errno)), "output"};
        std::fprintf(tapOut, "TAP version 13\n");
    }

    RunReport report(script, tapOut, junitPath, suite.value_or(suiteOf(rest[0])), reportMode);
    // SIGINT, SIGTERM and SIGHUP (a CI job's timeout) end the run with its report whole.
    SignalWatch watch(report, artifacts);
    std::optional<Failure> stop;
    std::uint64_t mark = 0;
    if (script.eventConditions && !script.steps.empty()) {
        auto last = device.lastEvent();
        if (auto *failure = std::get_if<Failure>(&last)) {
            stop = *failure;
            stop->message = velko::printable(script.name, 200) + ": " + stop->message;
            report.add({"início", ReportCase::Result::Error, stop->message, {}, 0});
        } else {
            mark = std::get<std::uint64_t>(last);
        }
    }
    const std::string where = velko::printable(script.name, 200) + ":";
    const auto start = Clock::now();
    for (std::size_t index = 0; index < script.steps.size() && !stop; ++index) {
        const ScriptStep &step = script.steps[index];
        watch.holdIfStopping();
        report.begin(index);
        if (step.atMs && !fast)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(*step.atMs));
        watch.holdIfStopping();
        const auto stepBegan = Clock::now();
        ReportCase c;
        c.name = report.name(index);
        std::optional<Failure> failure;
        switch (step.kind) {
        case ScriptStep::Kind::Sleep:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
            break;
        case ScriptStep::Kind::Expect:
            failure = expect(device, step, &mark, &c.state);
            break;
        case ScriptStep::Kind::Command:
            failure = step.command->run(device, withJson(step.command->name, step.args, allJson));
            std::fflush(stdout);
            break;
        }
        c.seconds = std::chrono::duration<double>(Clock::now() - stepBegan).count();
        if (failure) {
            // A device that went away mid-script is told as such, whatever the step saw.
            if (failure->status != NoDevice && failure->code != "output" && !device.stillThere())
                failure =
                    Failure{NoDevice, "o VELKOPAD virtual em " + velko::printable(device.path()) +
                                          " deixou de responder (" + failure->message + ")"};
            failure->message = where + std::to_string(step.line) + ": " + failure->message;
            c.message = failure->message;
            c.result =
                failure->status == Unmet ? ReportCase::Result::Failed : ReportCase::Result::Error;
            if (c.state.empty())
                c.state = failure->extraJson;
            stop = failure;
        } else {
            c.result = ReportCase::Result::Passed;
        }
        report.end(index,
                   step.kind == ScriptStep::Kind::Expect || failure ? std::optional<ReportCase>(c)
                                                                    : std::nullopt,
                   stop.has_value());
    }
    if (auto failure = report.close(std::nullopt); failure && !stop)
        stop = failure;
    // A failed run's own failure stays the exit's reason; the artifacts' is told beside it.
    if (auto unkept = artifacts.keep(stop.has_value())) {
        if (stop)
            std::fprintf(stderr, "velkopad-ctl: %s\n", unkept->message.c_str());
        else
            stop = unkept;
    }
    // The line on stderr lands in the same CI log as the report.
    if (stop)
        stop->message = maskCardNumbers(stop->message);
    return stop;
}

} // namespace ctl
