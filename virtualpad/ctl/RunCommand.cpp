// velkopad-ctl run: a script's steps over one control connection, in order, stopping at the
// first that fails or the first expect that does not hold; a JUnit or TAP report for CI (one
// case per expect). A recording plays with its recorded gaps, or as fast as the device takes it.
#include "CtlCommand.h"
#include "Device.h"
#include "Script.h"
#include "ScriptReport.h"
#include "StateAnswer.h"
#include "Utf8.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ctl {

namespace {

using Clock = std::chrono::steady_clock;

// How long the device may take beyond a wait's own time.
constexpr int AnswerGapMs = 5000;

bool allJson = false;

std::optional<std::string> readInput(const std::string &name, std::optional<Failure> *failure)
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
        if (line->verb == velko::Verb::Err)
            return Failure{Refused, "expect: " + velko::printable(line->args[0], 256)};
        return Failure{Refused, "expect: resposta inesperada do aparelho", "invalid_answer"};
    }
}

} // namespace

void scriptJson(bool json)
{
    allJson = json;
}

std::optional<Failure> runScript(Device &device, const Args &args)
{
    std::optional<std::string> junitPath;
    bool tap = false;
    bool fast = false;
    std::optional<Failure> bad;
    static const option options[] = {{"junit", required_argument, nullptr, 'x'},
                                     {"tap", no_argument, nullptr, 't'},
                                     {"pace", required_argument, nullptr, 'p'},
                                     {}};
    Args rest;
    if (auto failure = readOptions(
            "run", args, options,
            [&](int c, const char *value) {
                if (c == 'x')
                    junitPath = value;
                else if (c == 't')
                    tap = true;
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
    if (rest.size() != 1 || rest[0].empty())
        return usage("run: dê o arquivo do roteiro (ou - para a entrada padrão)");
    const auto text = readInput(rest[0], &bad);
    if (!text)
        return bad;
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
            if (auto unwritten = writeReport(*junitPath, junitReport(rest[0], {refused}, 0)))
                return unwritten;
        }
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

    std::vector<ReportCase> cases;
    std::size_t expectsRun = 0;
    std::optional<Failure> stop;
    const auto began = Clock::now();
    std::uint64_t mark = 0;
    if (script.eventConditions && !script.steps.empty()) {
        auto last = device.lastEvent();
        if (auto *failure = std::get_if<Failure>(&last)) {
            stop = *failure;
            stop->message = velko::printable(script.name, 200) + ": " + stop->message;
            ReportCase c{"início", ReportCase::Result::Error, stop->message, {}, 0};
            cases.push_back(c);
            tapCase(tapOut, cases.size(), c);
        } else {
            mark = std::get<std::uint64_t>(last);
        }
    }
    const std::string where = velko::printable(script.name, 200) + ":";
    const auto start = Clock::now();
    for (const ScriptStep &step : script.steps) {
        if (stop)
            break;
        if (step.atMs && !fast)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(*step.atMs));
        const auto stepBegan = Clock::now();
        ReportCase c;
        c.name = "linha " + std::to_string(step.line) + ": " + step.text;
        std::optional<Failure> failure;
        switch (step.kind) {
        case ScriptStep::Kind::Sleep:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
            break;
        case ScriptStep::Kind::Expect:
            failure = expect(device, step, &mark, &c.state);
            ++expectsRun;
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
        if (step.kind == ScriptStep::Kind::Expect || failure) {
            cases.push_back(c);
            tapCase(tapOut, cases.size(), c);
        }
    }
    // The expects never reached, so that the report counts every one.
    std::size_t seen = 0;
    for (const ScriptStep &step : script.steps) {
        if (step.kind != ScriptStep::Kind::Expect || ++seen <= expectsRun)
            continue;
        ReportCase c;
        c.name = "linha " + std::to_string(step.line) + ": " + step.text;
        cases.push_back(c);
        tapCase(tapOut, cases.size(), c);
    }
    if (tapOut) {
        std::fprintf(tapOut, "1..%zu\n", cases.size());
        if (std::fclose(tapOut) != 0 && !stop)
            stop = Failure{Refused, "run: --tap: " + std::string(std::strerror(errno)), "output"};
    }
    if (junitPath) {
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        if (auto failure = writeReport(*junitPath, junitReport(script.name, cases, seconds));
            failure && !stop)
            stop = failure;
    }
    return stop;
}

} // namespace ctl
