// velkopad-ctl events, seq and wait: the device's numbered events as JSON lines, read or
// followed, the last event's number, and a wait the device itself ends at the first moment
// every condition holds.
#include "Conditions.h"
#include "CtlCommand.h"
#include "StateAnswer.h"
#include "Utf8.h"

#include <getopt.h>
#include <poll.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace ctl {

namespace {

// How long the device may take between two lines of an answer it is giving now.
constexpr int AnswerGapMs = 5000;
constexpr int DefaultWaitMs = 10000;
constexpr long MaxWaitMs = 3600000;

std::optional<long> number(std::string_view option, const char *text, long max,
                           std::optional<Failure> *failure)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > max) {
        *failure = usage(std::string(option) + ": um número de 0 a " + std::to_string(max));
        return std::nullopt;
    }
    return value;
}

VelkoPadControl *connected(Connection &connection, std::optional<Failure> *failure)
{
    auto control = connection.control();
    if (auto *f = std::get_if<Failure>(&control)) {
        *failure = *f;
        return nullptr;
    }
    return std::get<VelkoPadControl *>(control);
}

Failure noAnswer(std::string_view what)
{
    return Failure{Refused, std::string(what) + ": o aparelho não respondeu", "no_answer"};
}

Failure refusal(std::string_view what, const velko::Message &answer)
{
    if (answer.verb == velko::Verb::Err)
        return Failure{Refused, std::string(what) + ": " + velko::printable(answer.args[0], 256)};
    return Failure{Refused, std::string(what) + ": resposta inesperada do aparelho",
                   "invalid_answer"};
}

// Waits for the device's next line while watching stdout: a reader that went away ends a
// follower at once rather than at the next event.
enum class Ready { Line, Closed, ReaderGone };
Ready waitForLine(VelkoPadControl &control)
{
    if (control.linesWaiting())
        return Ready::Line;
    pollfd fds[2] = {{control.descriptor(), POLLIN, 0}, {1, 0, 0}};
    while (true) {
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents & (POLLERR | POLLHUP))
            return Ready::ReaderGone;
        if (fds[0].revents)
            return Ready::Line;
    }
}

// An event line as it may reach a terminal: a device's control characters (C0, DEL, C1), which
// a well-made device sends only escaped, never raw; here escaped as JSON escapes them (\u001b),
// so that a line that was JSON still is. Bytes that are not UTF-8 become U+FFFD.
std::string terminalSafe(std::string_view line)
{
    const std::string valid = velko::validUtf8(line);
    std::string out;
    std::size_t pos = 0;
    while (pos < valid.size()) {
        const std::size_t start = pos;
        const char32_t c = velko::nextCodePoint(valid, pos).value_or(0xFFFD);
        if (pos == start)
            ++pos;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
            out += escaped;
        } else {
            out.append(valid, start, pos - start);
        }
    }
    return out;
}

} // namespace

std::optional<Failure> events(Connection &connection, const Args &args)
{
    long since = 0;
    bool follow = false, showCard = false;
    std::optional<Failure> failure;
    static const option options[] = {{"since", required_argument, nullptr, 's'},
                                     {"follow", no_argument, nullptr, 'f'},
                                     {"show-card", no_argument, nullptr, 'c'},
                                     {"json", no_argument, nullptr, 'j'},
                                     {}};
    Args rest;
    if (auto bad = readOptions(
            "events", args, options,
            [&](int c, const char *value) {
                if (c == 's')
                    since = number("--since", value, INT_MAX, &failure).value_or(0);
                else if (c == 'f')
                    follow = true;
                else if (c == 'c')
                    showCard = true;
            },
            &rest))
        return bad;
    if (failure)
        return failure;
    if (!rest.empty())
        return usage("events: argumento desconhecido " + inQuotes(rest[0]));
    VelkoPadControl *control = connected(connection, &failure);
    if (!control)
        return failure;
    if (!control->send("EVENTS", {std::to_string(since), follow ? "1" : "0", showCard ? "1" : "0"}))
        return noAnswer("events");
    while (true) {
        std::optional<velko::Message> line;
        if (follow) {
            if (waitForLine(*control) == Ready::ReaderGone)
                return std::nullopt; // nobody left to read: done
            line = control->next(AnswerGapMs);
            if (!line && !control->isConnected())
                return output("", true); // the device ended: the stream is whole
        } else {
            line = control->next(AnswerGapMs);
        }
        if (!line)
            return noAnswer("events");
        if (line->verb == velko::Verb::Ok)
            return output("", true);
        if (line->verb != velko::Verb::Event)
            return refusal("events", *line);
        if (auto bad = output(terminalSafe(line->args[0]) + "\n", follow)) {
            // A follower's reader that had enough (events --follow | head) ends it quietly.
            if (follow && errno == EPIPE)
                return std::nullopt;
            return bad;
        }
    }
}

std::optional<Failure> seq(Connection &connection, const Args &args)
{
    std::optional<Failure> failure;
    static const option options[] = {{"json", no_argument, nullptr, 'j'}, {}};
    Args rest;
    bool json = false;
    if (auto bad = readOptions(
            "seq", args, options, [&](int c, const char *) { json = json || c == 'j'; }, &rest))
        return bad;
    if (!rest.empty())
        return usage("seq: argumento desconhecido " + inQuotes(rest[0]));
    VelkoPadControl *control = connected(connection, &failure);
    if (!control)
        return failure;
    const auto answer = control->command("SEQ");
    if (!answer)
        return noAnswer("seq");
    if (answer->verb != velko::Verb::Seq || answer->args.size() != 2)
        return refusal("seq", *answer);
    // The last number alone is what a shell keeps (wait --since $(( $(seq) + 1 ))).
    if (json)
        return output("{\"first\":" + answer->args[0] + ",\"last\":" + answer->args[1] + "}\n");
    return output(answer->args[1] + "\n");
}

std::optional<Failure> wait(Connection &connection, const Args &args)
{
    long timeoutMs = DefaultWaitMs;
    long since = 0;
    std::optional<Failure> failure;
    static const option options[] = {{"timeout", required_argument, nullptr, 't'},
                                     {"since", required_argument, nullptr, 's'},
                                     {"json", no_argument, nullptr, 'j'},
                                     {}};
    Args conditions;
    if (auto bad = readOptions(
            "wait", args, options,
            [&](int c, const char *value) {
                if (c == 't')
                    timeoutMs = number("--timeout", value, MaxWaitMs, &failure).value_or(0);
                else if (c == 's')
                    since = number("--since", value, INT_MAX, &failure).value_or(0);
            },
            &conditions))
        return bad;
    if (failure)
        return failure;
    if (conditions.empty())
        return usage("wait: falta a condição (CAMPO=VALOR, CAMPO~EXPRESSÃO ou event=TIPO)");
    if (conditions.size() > 32)
        return usage("wait: no máximo 32 condições");
    bool stateConditions = false;
    for (const std::string &word : conditions) {
        std::string why;
        const auto condition = velkopad::parseCondition(word, &why);
        if (!condition)
            return usage("wait: " + inQuotes(word) + ": " + why);
        if (word.size() > velko::MaxConditionText)
            return usage("wait: condição com mais de " + std::to_string(velko::MaxConditionText) +
                         " bytes");
        stateConditions = stateConditions || condition->kind != velkopad::Condition::Kind::Event;
    }
    VelkoPadControl *control = connected(connection, &failure);
    if (!control)
        return failure;
    Args fields{std::to_string(timeoutMs), std::to_string(since)};
    fields.insert(fields.end(), conditions.begin(), conditions.end());
    if (!control->send("WAIT", fields))
        return noAnswer("wait");
    std::optional<std::string> event;
    while (true) {
        // The device times the wait; this side only outlasts it.
        const auto line = control->next(int(timeoutMs) + AnswerGapMs);
        if (!line)
            return noAnswer("wait");
        if (line->verb == velko::Verb::Event) {
            event = velko::validUtf8(line->args[0]);
            continue;
        }
        if (line->verb == velko::Verb::State) {
            auto read = State::read(*line);
            if (auto *bad = std::get_if<Failure>(&read))
                return *bad;
            return output((stateConditions || !event ? std::get<State>(read).json() : *event) +
                          "\n");
        }
        if (line->verb == velko::Verb::Err) {
            // A wait from a number the ring has dropped would miss what happened then: it fails
            // at once, with how many events were lost; one from a number still to come, and
            // one the device has no room for now, are told as such.
            const std::string &why = line->args[0];
            if (why.starts_with("eventos perdidos"))
                return Failure{Lost, "wait: " + velko::printable(why, 256)};
            if (why.starts_with("evento ainda não houve"))
                return usage("wait: --since " + std::to_string(since) + ": " +
                             velko::printable(why, 256));
            if (why.starts_with("sem memória para mais esperas"))
                return Failure{Busy, "wait: " + velko::printable(why, 256), "no_room"};
        }
        if (line->verb == velko::Verb::Err && line->args[0].starts_with("tempo esgotado")) {
            Failure timeout{TimedOut, "wait: tempo esgotado (" + std::to_string(timeoutMs) +
                                          " ms) esperando"};
            for (const std::string &word : conditions)
                timeout.message += " " + velko::printable(word, QuotedChars);
            const auto state = control->command("STATE");
            if (state && state->verb == velko::Verb::State) {
                auto read = State::read(*state);
                if (auto *s = std::get_if<State>(&read))
                    timeout.extraJson = s->json();
            }
            return timeout;
        }
        return refusal("wait", *line);
    }
}

} // namespace ctl
