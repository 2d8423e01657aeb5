#include "Artifacts.h"

#include "StateAnswer.h"
#include "VelkoPadControl.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velkopad {

namespace {

constexpr int AnswerMs = 10000;

bool writeFile(const std::string &path, const std::string &data, std::string *why)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    bool written = file && std::fwrite(data.data(), 1, data.size(), file) == data.size();
    const int error = errno;
    if (file && std::fclose(file) != 0)
        written = false;
    if (!written)
        *why = path + ": " + std::strerror(error ? error : errno);
    return written;
}

// The lines of a multi-line answer (EVENT or DATA) up to its OK; false at anything else.
bool collect(VelkoPadControl &control, velko::Verb each, const std::string &separator,
             std::string *out)
{
    while (true) {
        const auto line = control.next(AnswerMs);
        if (!line)
            return false;
        if (line->verb == velko::Verb::Ok)
            return true;
        if (line->verb != each)
            return false;
        *out += line->args[0] + separator;
    }
}

} // namespace

bool saveFile(const std::string &path, const std::string &data, std::string *why)
{
    return writeFile(path, data, why);
}

bool saveArtifacts(const std::string &socket, const std::string &folder, bool showCard,
                   std::string *why)
{
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
        *why = folder + ": " + std::strerror(errno);
        return false;
    }
    VelkoPadControl control;
    if (!control.connect(socket, AnswerMs)) {
        *why = "o aparelho não respondeu";
        return false;
    }
    bool all = true;
    std::string events;
    if (control.send("EVENTS", {"1", "0", showCard ? "1" : "0"}) &&
        collect(control, velko::Verb::Event, "\n", &events))
        all = writeFile(folder + "/events.jsonl", events, why) && all;
    else
        all = false, *why = "events: o aparelho não respondeu";

    const auto answer = control.command("STATE", {}, AnswerMs);
    const auto state = answer ? ctl::State::read(*answer)
                              : std::variant<ctl::State, ctl::Failure>(ctl::Failure{1, ""});
    if (const auto *read = std::get_if<ctl::State>(&state))
        all = writeFile(folder + "/state.json", read->json() + "\n", why) && all;
    else
        all = false, *why = "state: o aparelho não respondeu";

    std::string png;
    if (control.send("SNAPSHOT", {"2"}) && collect(control, velko::Verb::Data, "", &png) &&
        png.starts_with("\x89PNG"))
        all = writeFile(folder + "/snapshot.png", png, why) && all;
    else
        all = false, *why = "snapshot: o aparelho não respondeu";
    return all;
}

} // namespace velkopad
