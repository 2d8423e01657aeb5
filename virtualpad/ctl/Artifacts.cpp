/*
 * Saves a running device's events, state and display picture as three files in one folder, over a
 * single control connection. The requests go one after another, each answer being read up to its
 * end before the next is sent. One failed part does not stop the others. The why pointer is
 * written without a test, so it must not be null.
 */
#include "Artifacts.h"

#include "NewFile.h"
#include "StateAnswer.h"
#include "VelkoPadControl.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace ctl {

namespace {

constexpr int AnswerMs = 10000;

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

bool saveFile(const std::string &path, const std::string &data, mode_t mode, std::string *why)
{
    // The file counts as saved only when both the write and the finish succeed.
    NewFile file(path, mode);
    if (file.write(data) && file.finish())
        return true;
    *why = path + ": " + std::strerror(file.error());
    return false;
}

bool saveArtifacts(const std::string &socket, const std::string &folder, bool showCard, mode_t mode,
                   std::string *why)
{
    // Searchable by whoever may read what it holds (the umask still applies).
    const mode_t folderMode = mode | (mode & 0444) >> 2;
    // A mode of 0600 gives the folder 0700, and 0644 gives 0755. A folder that already exists is
    // used with the mode it has.
    if (::mkdir(folder.c_str(), folderMode) != 0 && errno != EEXIST) {
        *why = folder + ": " + std::strerror(errno);
        return false;
    }
    VelkoPadControl control;
    if (!control.connect(socket, AnswerMs)) {
        *why = "o aparelho não respondeu";
        return false;
    }
    // Each save is called before "&& all" is evaluated, so it runs even after a failure; why then
    // holds the last one.
    bool all = true;
    std::string events;
    if (control.send("EVENTS", {"1", "0", showCard ? "1" : "0"}) &&
        collect(control, velko::Verb::Event, "\n", &events))
        all = saveFile(folder + "/events.jsonl", events, mode, why) && all;
    else
        all = false, *why = "events: o aparelho não respondeu";

    // No answer is turned into an empty Failure, so the test below covers both silence and an
    // unreadable state.
    const auto answer = control.command("STATE", {}, AnswerMs);
    const auto state = answer ? State::read(*answer) : std::variant<State, Failure>(Failure{1, ""});
    if (const auto *read = std::get_if<State>(&state))
        all = saveFile(folder + "/state.json", read->json() + "\n", mode, why) && all;
    else
        all = false, *why = "state: o aparelho não respondeu";

    // The pieces are joined with nothing between them, and data without the PNG signature is not
    // saved.
    std::string png;
    if (control.send("SNAPSHOT", {"2"}) && collect(control, velko::Verb::Data, "", &png) &&
        png.starts_with("\x89PNG"))
        all = saveFile(folder + "/snapshot.png", png, mode, why) && all;
    else
        all = false, *why = "snapshot: o aparelho não respondeu";
    return all;
}

} // namespace ctl
