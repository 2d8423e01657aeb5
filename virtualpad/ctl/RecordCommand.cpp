// velkopad-ctl record: what a person does on the device (its panel's keys and PIN pad, cards,
// bad reads, the cable), with their times, as a recording velkopad-ctl run plays. What control
// connections did (a script, a test) is left out. Card numbers, and the keys typed under the
// masked echo, are masked unless --show-card.
#include "CtlCommand.h"
#include "Device.h"
#include "JsonReader.h"
#include "NewFile.h"
#include "Script.h"
#include "Utf8.h"

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ctl {

namespace {

int stopPipe[2] = {-1, -1};

void stopRecording(int)
{
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(stopPipe[1], &byte, 1);
    errno = saved;
}

const velkopad::Json *member(const velkopad::Json &object, std::string_view name)
{
    for (std::size_t i = 0; i < object.names.size(); ++i) {
        if (object.names[i] == name)
            return &object.values[i];
    }
    return nullptr;
}

std::string textOf(const velkopad::Json &object, std::string_view name)
{
    const velkopad::Json *value = member(object, name);
    return value && value->type == velkopad::Json::Type::String ? value->text : std::string();
}

// The step that does again what a person did, or nothing for an event no person caused.
std::optional<std::string> stepFor(const velkopad::Json &event)
{
    const std::string type = textOf(event, "type");
    const std::string source = textOf(event, "source");
    if (type == "key" && (source == "panel" || source == "pinpad")) {
        // Typed under the masked echo and recorded masked: run refuses this step, with its line.
        // (The device sends it with the name "*" and "masked":true, never false.)
        if (member(event, "masked"))
            return std::string("press --masked");
        return "press " + quoteScriptWord(textOf(event, "name"));
    }
    if (source != "panel")
        return std::nullopt;
    if (type == "badread" || type == "unplug" || type == "plug")
        return type;
    if (type != "card")
        return std::nullopt;
    if (const std::string sample = textOf(event, "sample"); !sample.empty())
        return "swipe --sample " + quoteScriptWord(sample);
    std::string step = "swipe";
    for (const char *track : {"track1", "track2", "track3"}) {
        if (const std::string data = textOf(event, track); !data.empty())
            step += std::string(" --") + track + " " + quoteScriptWord(data);
    }
    // Recorded with the number masked: run refuses this step, with its line.
    return step == "swipe" ? "swipe --masked " + quoteScriptWord(textOf(event, "number")) : step;
}

// The recording, made new beside its target and put in its place once its header is written:
// from then on each line reaches it as it is made (a recording that ends early is a cut one).
class RecordingFile
{
public:
    RecordingFile(const std::string &path, mode_t mode) : m_file(path, mode) {}

    bool valid() const { return m_file.valid(); }
    int error() const { return m_file.error(); }

    bool line(const std::string &text)
    {
        m_digest = recordingDigest(m_digest, text);
        ++m_lines;
        return m_file.write(text + "\n");
    }
    bool place() { return m_file.place(); }

    bool close()
    {
        return m_file.write(recordingEnd(m_lines - 1, m_digest) + "\n") && m_file.finish();
    }

private:
    NewFile m_file;
    std::uint64_t m_digest = RecordingDigestStart;
    std::size_t m_lines = 0;
};

// Whether a recording holds secrets, and so is its owner's alone: card numbers whole and the
// keys typed under the masked echo (a PIN), which the device gives only when asked
// (--show-card); masked, a recording holds none.
bool recordingHoldsSecrets(bool showSecrets)
{
    return showSecrets;
}

} // namespace

std::optional<Failure> record(Device &device, const Args &args)
{
    bool showCard = false;
    std::optional<std::string> since;
    static const option options[] = {
        {"show-card", no_argument, nullptr, 'c'}, {"since", required_argument, nullptr, 's'}, {}};
    Args rest;
    if (auto failure = readOptions(
            "record", args, options,
            [&](int c, const char *value) {
                if (c == 'c')
                    showCard = true;
                else
                    since = value;
            },
            &rest))
        return failure;
    if (rest.size() != 1 || rest[0].empty())
        return usage("record: dê o nome do arquivo da gravação");
    long first = 1;
    if (since && *since != "now") {
        char *end = nullptr;
        first = std::strtol(since->c_str(), &end, 10);
        if (since->empty() || *end || first < 1 || first >= INT_MAX)
            return usage("record: --since N (o número de um evento) ou --since now");
    }
    auto reached = device.control();
    if (auto *failure = std::get_if<Failure>(&reached))
        return *failure;
    VelkoPadControl &control = *std::get<VelkoPadControl *>(reached);
    if (since == "now") {
        auto last = device.lastEvent();
        if (auto *failure = std::get_if<Failure>(&last))
            return *failure;
        first = long(std::get<std::uint64_t>(last) + 1);
    }

    // A card's number whole, or a PIN, is nobody else's to read; a file recorded again keeps
    // its readers.
    const bool secret = recordingHoldsSecrets(showCard);
    RecordingFile file(rest[0], secret ? 0600 : modeOfTarget(rest[0], defaultFileMode()));
    const auto unwritable = [&] {
        return Failure{Refused, "record: " + inQuotes(rest[0]) + ": " + std::strerror(file.error()),
                       "output"};
    };
    if (!file.valid() || !file.line(recordingHeader(showCard)) || !file.place())
        return unwritable();

    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return Failure{Refused, std::string("record: ") + std::strerror(errno)};
    struct sigaction action
    {
    };
    action.sa_handler = stopRecording;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);

    // A device that ends from here on ends the recording with what it had, whole.
    bool ended = !control.send("EVENTS", {std::to_string(first), "1", showCard ? "1" : "0"});
    if (!ended)
        std::fprintf(stderr, "velkopad-ctl: record: gravando em %s (Ctrl+C termina)\n",
                     inQuotes(rest[0]).c_str());
    std::optional<long long> start;
    bool anyEvent = false;
    while (!ended) {
        if (!control.linesWaiting()) {
            pollfd fds[2] = {{control.descriptor(), POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents)
                break; // Ctrl+C, or a kill: the recording ends here, whole
        }
        const auto line = control.next(5000);
        if (!line && !control.isConnected()) {
            ended = true; // the device ended: so does the session
            break;
        }
        if (!line)
            continue;
        if (line->verb != velko::Verb::Event)
            return Failure{Refused, "record: resposta inesperada do aparelho", "invalid_answer"};
        const auto event = velkopad::readJson(line->args[0]);
        if (!event || event->type != velkopad::Json::Type::Object)
            return Failure{Refused, "record: evento inválido do aparelho", "invalid_answer"};
        if (textOf(*event, "type") == "lost") {
            // The count as the device wrote it (the reader keeps no number's digits).
            const std::size_t at = line->args[0].find("\"count\":");
            const std::string lost =
                at == std::string::npos
                    ? "?"
                    : std::to_string(std::strtoull(line->args[0].c_str() + at + 8, nullptr, 10));
            if (!anyEvent) {
                // Asked from an event the device no longer keeps: the recording starts at the
                // first it keeps, and says what it could not have.
                std::fprintf(stderr,
                             "velkopad-ctl: record: %s eventos anteriores já não estavam no "
                             "aparelho; a gravação começa no primeiro guardado\n",
                             lost.c_str());
                continue;
            }
            // A session with a hole would play as another: it keeps no closing line.
            return Failure{Refused, "record: " + lost +
                                        " eventos perdidos (o aparelho andou mais rápido que a "
                                        "gravação); a gravação ficou incompleta e run a recusa"};
        }
        anyEvent = true;
        const auto step = stepFor(*event);
        // The event's time, as the device wrote it (the reader keeps no number's digits).
        const std::size_t time = line->args[0].find("\"t_ms\":");
        if (!step || time == std::string::npos)
            continue;
        const long long t = std::strtoll(line->args[0].c_str() + time + 7, nullptr, 10);
        if (!start)
            start = t;
        if (!file.line("at " + std::to_string(std::max(0LL, t - *start)) + " " + *step))
            return unwritable();
    }
    if (!file.close())
        return unwritable();
    return std::nullopt;
}

} // namespace ctl
